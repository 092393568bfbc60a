import { describe, expect, it } from 'vitest';
import { FakeClock } from '../../../shared/testing/fakeClock';
import { MemoryFs, without } from './testing/memoryFs';
import { RecordingLogger } from '../../../shared/testing/recordingLogger';
import { moveToTrash, sweepTrash, trashPathFor } from './trash';

const F = '/f';
const at = new Date(2025, 0, 2, 3, 4, 5);

describe('trash paths', () => {
  it.each([
    ['docs/report.pdf', '.nuvok-trash/docs/report~20250102-030405.pdf'],
    ['a.tar.gz', '.nuvok-trash/a.tar~20250102-030405.gz'],
    ['.env', '.nuvok-trash/.env~20250102-030405'],
    ['README', '.nuvok-trash/README~20250102-030405'],
    ['//x//y.txt', '.nuvok-trash/x/y~20250102-030405.txt'],
  ])('%s -> %s', (path, expected) => {
    expect(trashPathFor(path, at)).toBe(expected);
  });
});

describe('moveToTrash', () => {
  function setup(...missing: Array<'renameFile'>) {
    const clock = new FakeClock(at.getTime());
    const mem = new MemoryFs(clock.now);
    return { clock, mem, fs: without(mem, ...missing), logger: new RecordingLogger() };
  }

  it('never overwrites an earlier trashed copy from the same second', async () => {
    const { mem, fs, logger, clock } = setup();
    mem.put(F, 'a.txt', 'first');
    expect(await moveToTrash(fs, F, 'a.txt', logger, clock.now)).toBe(true);
    mem.put(F, 'a.txt', 'second');
    expect(await moveToTrash(fs, F, 'a.txt', logger, clock.now)).toBe(true);
    expect(mem.text(F, '.nuvok-trash/a~20250102-030405.txt')).toBe('first');
    expect(mem.text(F, '.nuvok-trash/a~20250102-030405-2.txt')).toBe('second');
  });

  it('copies and deletes without rename, and deletes an empty file outright', async () => {
    const { mem, fs, logger, clock } = setup('renameFile');
    const big = new Uint8Array(1_100_000).map((_, i) => i & 0xff);
    mem.put(F, 'big.bin', big);
    mem.put(F, 'empty.txt', '');
    expect(await moveToTrash(fs, F, 'big.bin', logger, clock.now)).toBe(true);
    expect(await moveToTrash(fs, F, 'empty.txt', logger, clock.now)).toBe(true);
    expect(Buffer.from(mem.bytes(F, '.nuvok-trash/big~20250102-030405.bin')!).equals(Buffer.from(big))).toBe(true);
    expect(mem.paths(F)).toEqual(['.nuvok-trash/big~20250102-030405.bin']);
  });

  it.each([
    ['the first read fails', (n: number) => n === 1],
    ['a later read fails', (n: number) => n === 2],
  ])('without rename, keeps a file when %s while it is copied (a failed read looks like its end)', async (_what, failing) => {
    const { mem, fs, logger, clock } = setup('renameFile');
    const big = new Uint8Array(1_100_000).fill(7);
    mem.put(F, 'big.bin', big);
    let reads = 0;
    mem.fault = (op, _f, rel) => (op === 'readFileChunk' && rel === 'big.bin' && failing(++reads) ? 'null' : undefined);
    expect(await moveToTrash(fs, F, 'big.bin', logger, clock.now)).toBe(false);
    expect(mem.paths(F)).toEqual(['big.bin']);
    expect(Buffer.from(mem.bytes(F, 'big.bin')!).equals(Buffer.from(big))).toBe(true);
  });

  it('without rename, keeps a save made while the trash copy is checked', async () => {
    const { mem, fs, logger, clock } = setup('renameFile');
    mem.put(F, 'a.txt', 'old');
    // The user saves while the host hashes the copy in the trash.
    mem.fault = (op, _f, rel) => {
      if (op === 'hashFile' && mem.has(F, rel) && rel.startsWith('.nuvok-trash/') && mem.text(F, 'a.txt') === 'old') mem.put(F, 'a.txt', 'saved');
      return undefined;
    };
    expect(await moveToTrash(fs, F, 'a.txt', logger, clock.now)).toBe(false);
    expect(mem.text(F, 'a.txt')).toBe('saved');
  });

  it.each([
    ['renames', []],
    ['copies', ['renameFile']],
  ] as const)('on a host that %s, keeps the file, with one warning, when the trash cannot take it', async (_host, missing) => {
    const { mem, fs, logger, clock } = setup(...missing);
    mem.put(F, 'a.txt', 'x');
    mem.fault = (op) => (op === 'renameFile' ? 'reject' : op === 'writeFileChunk' ? 'false' : undefined);
    expect(await moveToTrash(fs, F, 'a.txt', logger, clock.now)).toBe(false);
    expect(mem.paths(F)).toEqual(['a.txt']);
    expect(logger.lines.filter((l) => l.level !== 'debug')).toEqual([{ level: 'warn', text: expect.stringContaining('a.txt') }]);
  });
});

describe('a trash copy never replaces another', () => {
  const first = trashPathFor('a.txt', at);
  const taken: Array<[string, (mem: MemoryFs) => void, string | null]> = [
    ['the earlier copy is empty', (mem) => mem.put(F, first, ''), trashPathFor('a.txt', at, '-2')],
    [
      'the earlier copy cannot be looked at',
      (mem) => {
        mem.put(F, first, 'earlier');
        mem.fault = (op, _f, rel) => (rel === first && (op === 'hashFile' || op === 'readFileChunk') ? 'reject' : undefined);
      },
      trashPathFor('a.txt', at, '-2'),
    ],
    [
      'every name of that second is taken',
      (mem) => {
        mem.put(F, first, 'earlier');
        for (let n = 2; n < 100; n++) mem.put(F, trashPathFor('a.txt', at, '-' + n), `earlier ${n}`);
      },
      null,
    ],
  ];
  it.each(taken.flatMap(([name, prepare, lands]) => (['renames', 'copies'] as const).map((host) => [name, host, prepare, lands] as const)))(
    '%s, on a host that %s',
    async (_name, host, prepare, lands) => {
      const clock = new FakeClock(at.getTime());
      const mem = new MemoryFs(clock.now);
      const fs = host === 'copies' ? without(mem, 'renameFile') : mem;
      prepare(mem);
      const before = Object.fromEntries(mem.paths(F).map((p) => [p, mem.text(F, p)]));
      mem.put(F, 'a.txt', 'now');
      expect(await moveToTrash(fs, F, 'a.txt', new RecordingLogger(), clock.now)).toBe(lands !== null);
      for (const [p, text] of Object.entries(before)) expect(mem.text(F, p)).toBe(text);
      if (lands) expect(mem.text(F, lands)).toBe('now');
      else expect(mem.text(F, 'a.txt')).toBe('now');
    },
  );
});

describe('sweepTrash', () => {
  it('removes files older than the retention by their stamp, else by their time', async () => {
    const clock = new FakeClock(at.getTime());
    const mem = new MemoryFs(clock.now);
    const minute = 60_000;
    const day = 86_400_000;
    mem.put(F, trashPathFor('old.txt', new Date(at.getTime() - 7 * day - minute)), 'x');
    mem.put(F, trashPathFor('young.txt', new Date(at.getTime() - 6 * day)), 'x');
    mem.put(F, '.nuvok-trash/renamed-old.txt', 'x', at.getTime() - 8 * day);
    mem.put(F, '.nuvok-trash/renamed-new.txt', 'x', at.getTime() - day);
    mem.put(F, 'live.txt', 'x', at.getTime() - 100 * day);
    const logger = new RecordingLogger();
    expect(await sweepTrash(mem, F, 0, logger, clock.now)).toBe(0);
    expect(await sweepTrash(mem, F, 7, logger, clock.now)).toBe(2);
    expect(mem.paths(F)).toEqual(['.nuvok-trash/renamed-new.txt', '.nuvok-trash/young~20241227-030405.txt', 'live.txt']);
  });
});
