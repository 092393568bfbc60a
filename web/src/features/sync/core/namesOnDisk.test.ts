import { describe, expect, it } from 'vitest';
import type { MemoryFs } from './testing/memoryFs';
import { ID_A, ID_B, makeWorld, type World } from './testing/twoDevices';
import type { SyncFs } from './syncFs';

const trashTexts = (d: World['a']) => d.fs.paths(d.path).filter((p) => p.startsWith('.nuvok-trash/')).map((p) => d.fs.text(d.path, p));
const complaints = (d: World['a']) => d.logger.lines.filter((l) => l.level === 'error' || l.level === 'warn');

describe('a file and a folder of the same name', () => {
  it.each([
    ['renames into place', undefined],
    ['puts files in place in one call', (fs: MemoryFs): SyncFs => fs.enableByteChunks()],
  ])('settle with the folder on both devices and the file\'s edit in the trash (a host that %s)', async (_host, hostOfB) => {
    const w = makeWorld(Math.random, hostOfB);
    w.a.fs.put(w.a.path, 'x', 'v1', w.clock.now() - 60_000);
    w.a.bind();
    w.b.bind();
    w.connect();
    expect(await w.settle()).toBe(true);
    w.a.engine.disconnectPeer(ID_B);
    w.b.engine.disconnectPeer(ID_A);
    // A turns the file into a folder while B edits the file.
    w.a.fs.remove(w.a.path, 'x');
    w.a.fs.put(w.a.path, 'x/one.txt', 'one');
    w.a.fs.put(w.a.path, 'x/two.txt', 'two');
    w.b.fs.put(w.b.path, 'x', 'v2 by B');
    await w.clock.advance(5_000);
    w.connect();
    expect(await w.settle(120_000)).toBe(true);
    const want = { 'x/one.txt': 'one', 'x/two.txt': 'two' };
    expect(w.a.fs.userFiles(w.a.path)).toEqual(want);
    expect(w.b.fs.userFiles(w.b.path)).toEqual(want);
    expect(trashTexts(w.b)).toEqual(['v2 by B']);
    // Settled for good: an hour on, nothing more is tried or complained about.
    const before = [complaints(w.a).length, complaints(w.b).length];
    await w.clock.advance(3_600_000);
    expect(w.a.fs.userFiles(w.a.path)).toEqual(want);
    expect(w.b.fs.userFiles(w.b.path)).toEqual(want);
    expect([complaints(w.a).length, complaints(w.b).length]).toEqual(before);
    expect(w.a.logger.lines.filter((l) => l.level === 'error')).toEqual([]);
    expect(w.b.logger.lines.filter((l) => l.level === 'error')).toEqual([]);
    expect(w.b.logger.count('the folder takes its place')).toBe(1);
  });
});

describe('names that differ only in case', () => {
  const folding = (fs: MemoryFs): SyncFs => fs.foldCase();

  it('a rename in case only on a disk that folds case spreads, and both devices settle on the new name', async () => {
    const w = makeWorld(Math.random, folding);
    w.a.fs.foldCase();
    w.a.fs.put(w.a.path, 'Report.txt', 'the report', w.clock.now() - 60_000);
    w.a.bind();
    w.b.bind();
    w.connect();
    expect(await w.settle()).toBe(true);
    w.a.fs.rename(w.a.path, 'Report.txt', 'report.txt');
    expect(await w.settle(120_000)).toBe(true);
    expect(w.a.fs.userFiles(w.a.path)).toEqual({ 'report.txt': 'the report' });
    expect(w.b.fs.userFiles(w.b.path)).toEqual({ 'report.txt': 'the report' });
    expect(w.a.logger.has('Report.txt was renamed to report.txt (its case only)')).toBe(true);
    expect(w.a.logger.lines.filter((l) => l.level === 'error')).toEqual([]);
    expect(w.b.logger.lines.filter((l) => l.level === 'error')).toEqual([]);
  });

  it('two names a peer holds that a disk folding case cannot: one is kept, told once, and nothing is tried again and again', async () => {
    const w = makeWorld(Math.random, folding);
    w.a.fs.put(w.a.path, 'Report.txt', 'upper', w.clock.now() - 60_000);
    w.a.fs.put(w.a.path, 'report.txt', 'lower', w.clock.now() - 60_000);
    w.a.bind();
    w.b.bind();
    w.connect();
    await w.clock.advance(120_000);
    const kept = Object.keys(w.b.fs.userFiles(w.b.path));
    expect(kept).toHaveLength(1);
    expect(['Report.txt', 'report.txt']).toContain(kept[0]);
    expect(w.a.fs.userFiles(w.a.path)).toEqual({ 'Report.txt': 'upper', 'report.txt': 'lower' });
    const downloads = () => w.b.fs.calls.filter((c) => c.op === 'writeFileChunk' && /^report\.txt/i.test((c.args as { relativePath: string }).relativePath)).length;
    const before = [complaints(w.a).length, complaints(w.b).length, downloads()];
    await w.clock.advance(3_600_000);
    expect([complaints(w.a).length, complaints(w.b).length, downloads()]).toEqual(before);
    expect(Object.keys(w.b.fs.userFiles(w.b.path))).toEqual(kept);
    expect(w.b.logger.count('their names differ only in case')).toBe(1);
    expect(w.b.logger.lines.filter((l) => l.level === 'error')).toEqual([]);
  });
});
