import { describe, expect, it } from 'vitest';
import { base64ToUtf8 } from '../../../shared/lib/base64';
import { kvIndexKey } from './indexSaves';
import { IndexStore, STATE_CHUNK, STATE_WRITE_MAX_SPACING_MS, kvRebaselineKey } from './indexStore';
import { expireFolder } from './autoDelete';
import { shouldPull } from './pullRules';
import { FakeClock, flush } from '../../../shared/testing/fakeClock';
import { MemoryFs, without } from './testing/memoryFs';
import { MemoryKv } from './testing/memoryKv';
import { MemoryIndexRecords } from './testing/memoryIndexRecords';
import { RecordingLogger } from '../../../shared/testing/recordingLogger';
import type { SyncFs } from './syncFs';
import { isoAt } from './time';
import { PartialFiles } from '../transfer/partialFiles';
import type { IndexEntry } from './types';

const F = '/sync/folder';

function setup(wrap: (fs: MemoryFs) => SyncFs = (fs) => fs) {
  const clock = new FakeClock();
  const mem = new MemoryFs(clock.now);
  const fs = wrap(mem);
  const kv = new MemoryKv();
  const records = new MemoryIndexRecords();
  const logger = new RecordingLogger();
  const health: Array<[string, boolean]> = [];
  const store = new IndexStore({ fs, kv, records, logger, clock, onSaveHealth: (folder, ok) => health.push([folder, ok]) });
  return { clock, mem, fs, kv, records, logger, health, store };
}

const live = (hash: string, updatedAt: string): IndexEntry => ({ name: 'x', size: 1, hash, updatedAt });
const stateFile = (mem: MemoryFs) => JSON.parse(mem.text(F, '.nuvok-index.json')!);

describe('IndexStore', () => {
  // A start reads the stored index: what waits to be saved when the program closes is lost.
  it.each([
    ['a change the page flushes as it goes away', async (store: IndexStore, _fs: SyncFs, clock: FakeClock) => {
      store.load(F).set('a.txt', live('h', isoAt(clock.now())));
      store.save(F, store.load(F), []);
      await store.flush();
    }, {}],
    ['the mark of a file removed by automatic deletion', async (store: IndexStore, fs: SyncFs, clock: FakeClock) => {
      (fs as MemoryFs).put(F, 'a.txt', 'x');
      store.load(F).set('a.txt', { ...live('h', isoAt(0)), retentionResolved: true, expiresAt: isoAt(clock.now() - 1) });
      expect(await expireFolder(fs, store, new RecordingLogger(), F, null, clock.now())).toBe(true);
    }, { autoDeleted: true }],
  ])('%s is stored at once', async (_name, act, want) => {
    const { store, fs, clock, records } = setup();
    await act(store, fs, clock);
    expect(records.entry(F, 'a.txt')).toMatchObject(want);
  });

  it('prunes tombstones at 30 days but keeps younger ones and auto-deleted entries', () => {
    const { clock, store, logger } = setup();
    const daysAgo = (d: number) => isoAt(clock.now() - d * 86_400_000);
    const index = store.load(F);
    index.set('old', { ...live('h', daysAgo(40)), deleted: true, deletedAt: daysAgo(30) });
    index.set('young', { ...live('h', daysAgo(40)), deleted: true, deletedAt: daysAgo(29) });
    index.set('auto', { ...live('h', daysAgo(400)), autoDeleted: true, deletedAt: daysAgo(400) });
    index.set('weird', { ...live('h', 'not a time'), deleted: true });
    store.save(F, index);
    expect([...store.load(F).keys()]).toEqual(['young', 'auto', 'weird']);
    expect(logger.has('pruned 1 tombstone(s) older than 30 days from /sync/folder')).toBe(true);
  });

  it('writes the state file once, 800 ms after a burst, atomically, and caps the delay under a steady stream', async () => {
    const { clock, mem, store } = setup();
    const index = store.load(F);
    store.setFolderUuid(F, 'u-1');
    for (let i = 0; i < 20; i++) {
      index.set(`f${i}`, live(`h${i}`, isoAt(clock.now())));
      store.save(F, index);
      await clock.advance(30);
    }
    expect(mem.count('writeFileChunk')).toBe(0);
    await clock.advance(799);
    expect(mem.count('writeFileChunk')).toBe(1);
    expect(mem.has(F, '.nuvok-index.json.nuvok-part')).toBe(false);
    const file = stateFile(mem);
    expect(Object.keys(file)).toEqual(['version', 'savedAt', 'folderUuid', 'entries']);
    expect(Object.keys(file.entries)).toHaveLength(20);

    // A change every 500 ms would postpone the write for ever without the cap.
    for (let i = 0; i < 14; i++) {
      store.save(F, index);
      await clock.advance(500);
    }
    expect(mem.count('writeFileChunk')).toBe(2);
  });

  it('spaces costly state-file writes under a stream of changes, and still writes the last one', async () => {
    const { clock, mem, store } = setup((fs) => ({
      ...fs,
      // Each slice of a large index takes 300 ms to write.
      writeFileChunk: (req) => new Promise((resolve) => clock.setTimeout(() => resolve(fs.writeFileChunk!(req)), 300)),
    }));
    for (let i = 0; i < 60; i++) {
      store.recordPeerHealth(F, 'peer', { lastManifestAt: isoAt(clock.now()) });
      await clock.advance(1_000);
    }
    // Unspaced, each change would be written 800 ms later: 60 writes.
    const writes = mem.count('writeFileChunk');
    expect(writes).toBeGreaterThanOrEqual(5);
    expect(writes).toBeLessThanOrEqual(15);
    const last = isoAt(clock.now());
    store.recordPeerHealth(F, 'peer', { lastManifestAt: last });
    await clock.advance(7_000);
    expect(stateFile(mem).health.peer.lastManifestAt).toBe(last);
  });

  it('stores a burst of saves once, shortly after', async () => {
    const { clock, records, store } = setup();
    for (let i = 0; i < 50; i++) store.save(F, store.load(F).set(`f${i}`, live(`h${i}`, isoAt(0))), []);
    await clock.advance(100);
    expect(records.writes).toEqual([{ folder: F, put: 50, remove: 0, replace: false }]);
  });

  it('writes in place on a host without rename', async () => {
    const { clock, mem, store } = setup((m) => without(m, 'renameFile'));
    store.save(F, store.load(F).set('a', live('h', isoAt(0))));
    await clock.advance(800);
    expect(mem.calls.find((c) => c.op === 'writeFileChunk')!.args).toMatchObject({ relativePath: '.nuvok-index.json' });
    expect(stateFile(mem).version).toBe(2);
  });

  it.each([
    ['the rename refused', 'renameFile', 'false'],
    ['the rename failing', 'renameFile', 'reject'],
    ['a chunk write failing after the first', 'writeFileChunk', 'reject'],
  ] as const)('leaves no partial copy of the state file after a failed write (%s), and the next write succeeds', async (_name, op, fault) => {
    const { clock, mem, store, logger } = setup();
    let failing = true;
    let writes = 0;
    mem.fault = (o, _f, rel) => (failing && o === op && rel.startsWith('.nuvok-index.json') && (op !== 'writeFileChunk' || ++writes > 1) ? fault : undefined);
    const index = store.load(F);
    // Large enough to take more than one chunk.
    for (let i = 0; i < 3_000; i++) index.set(`file-${i}-${'x'.repeat(60)}`, live('h'.repeat(64), isoAt(0)));
    await store.writeStateFile(F);
    expect(logger.has('could not write state file')).toBe(true);
    expect(mem.paths(F)).toEqual([]);
    failing = false;
    store.save(F, index);
    await clock.advance(STATE_WRITE_MAX_SPACING_MS + 1_000);
    expect(mem.paths(F)).toEqual(['.nuvok-index.json']);
  });

  it('writes no state file into a folder whose marker is gone (the folder is away)', async () => {
    const clock = new FakeClock();
    const mem = new MemoryFs(clock.now);
    let marker: string | undefined = 'uuid-1';
    const store = new IndexStore({ fs: mem, kv: new MemoryKv(), records: new MemoryIndexRecords(), logger: new RecordingLogger(), clock, markerUuid: async () => marker });
    await store.hydrate(F);
    marker = undefined;
    store.save(F, store.load(F).set('a', live('h', isoAt(0))));
    await clock.advance(60_000);
    expect(mem.paths(F)).toEqual([]);
    marker = 'uuid-1';
    store.stateChanged(F);
    await clock.advance(60_000);
    expect(mem.paths(F)).toEqual(['.nuvok-index.json']);
  });

  it('never runs two state-file writes of one folder at once', async () => {
    const { mem, store } = setup();
    let inFlight = 0;
    let maxInFlight = 0;
    const write = mem.writeFileChunk;
    mem.writeFileChunk = async (req) => {
      maxInFlight = Math.max(maxInFlight, ++inFlight);
      await flush();
      inFlight--;
      return write(req);
    };
    store.load(F).set('a', live('h', isoAt(0)));
    await Promise.all([store.writeStateFile(F), store.writeStateFile(F), store.writeStateFile(F)]);
    expect(maxInFlight).toBe(1);
  });

  it('reads a state file of exactly one slice with one extra request', async () => {
    const { mem, store, clock } = setup();
    const skeleton = JSON.stringify({ version: 2, savedAt: isoAt(clock.now()), entries: { a: { ...live('h', isoAt(0)), name: 'a' } }, pad: '' });
    const text = skeleton.replace('"pad":""', `"pad":"${'x'.repeat(STATE_CHUNK - skeleton.length)}"`);
    expect(text.length).toBe(STATE_CHUNK);
    mem.put(F, '.nuvok-index.json', text);
    await store.hydrate(F);
    expect(mem.calls.filter((c) => c.op === 'readFileChunk').map((c) => (c.args as { offset: number }).offset)).toEqual([0, STATE_CHUNK]);
    expect(store.load(F).has('a')).toBe(true);
  });

  it('reads a state file as raw bytes where the host gives them, in fewer and larger slices, to the same index', async () => {
    const entries = Object.fromEntries(Array.from({ length: 6_000 }, (_, i) => [`d/é-${i}.txt`, { ...live(`h${i}`, isoAt(i)), name: `é-${i}.txt` }]));
    const text = JSON.stringify({ version: 2, entries });
    expect(text.length).toBeGreaterThan(2 * STATE_CHUNK);
    const loaded = [];
    for (const bytes of [false, true]) {
      const { mem, store } = setup((fs) => (bytes ? fs.enableByteChunks() : fs));
      mem.put(F, '.nuvok-index.json', text);
      await store.hydrate(F);
      expect(mem.count('readFileChunk')).toBe(bytes ? 0 : Math.ceil(new TextEncoder().encode(text).length / STATE_CHUNK));
      if (bytes) expect(mem.count('readFileChunkBytes')).toBe(1);
      loaded.push(Object.fromEntries(store.load(F)));
    }
    expect(loaded[1]).toEqual(loaded[0]);
    expect(Object.keys(loaded[0])).toHaveLength(6_000);
  });

  it('ignores a state file of another folder lineage', async () => {
    const { mem, store, logger } = setup();
    store.setFolderUuid(F, 'mine');
    mem.put(F, '.nuvok-index.json', JSON.stringify({ version: 2, folderUuid: 'theirs', entries: { a: live('h', isoAt(0)) } }));
    await store.hydrate(F);
    expect(store.load(F).size).toBe(0);
    expect(logger.has('belongs to a different folder lineage (theirs ≠ mine)')).toBe(true);
  });

  it('merges per path keeping the newer entry, so neither side can roll the other back', async () => {
    const { mem, store, kv, records } = setup();
    kv.set(
      kvIndexKey(F),
      JSON.stringify({ shared: live('kv', '2025-01-01T00:00:00.000Z'), newerInKv: live('kv', '2025-03-01T00:00:00.000Z'), kvOnly: live('kv', '2025-01-01T00:00:00.000Z') }),
    );
    mem.put(
      F,
      '.nuvok-index.json',
      JSON.stringify({
        version: 2,
        entries: { shared: live('file', '2025-02-01T00:00:00.000Z'), newerInKv: live('file', '2025-02-01T00:00:00.000Z'), fileOnly: live('file', '2025-01-01T00:00:00.000Z') },
      }),
    );
    await store.hydrate(F);
    const idx = store.load(F);
    expect(Object.fromEntries([...idx].map(([k, e]) => [k, e.hash]))).toEqual({ shared: 'file', newerInKv: 'kv', kvOnly: 'kv', fileOnly: 'file' });
    await flush();
    expect(records.entry(F, 'fileOnly')?.hash).toBe('file');
  });

  it('reads a state file left unread while its folder was away before anything replaces it', async () => {
    const clock = new FakeClock();
    const mem = new MemoryFs(clock.now);
    let away = true;
    const store = new IndexStore({ fs: mem, kv: new MemoryKv(), records: new MemoryIndexRecords(), logger: new RecordingLogger(), clock, markerUuid: async () => (away ? undefined : 'uuid-1') });
    store.setFolderUuid(F, 'made-up');
    mem.put(F, '.nuvok-index.json', JSON.stringify({ version: 2, folderUuid: 'uuid-1', entries: { held: live('h', isoAt(0)) } }));
    await store.hydrate(F);
    expect(store.isHydrated(F)).toBe(false);
    store.recordRemoteTombstone(F, { id: 'other', name: 'other', size: 1, hash: 'o', updatedAt: isoAt(clock.now()), deleted: true });
    await store.writeStateFile(F);
    expect(Object.keys(stateFile(mem).entries)).toEqual(['held']);
    // The folder is back: its marker's identity is taken and the state file joins the index first.
    away = false;
    await store.writeStateFile(F);
    expect(store.getFolderUuid(F)).toBe('uuid-1');
    expect(Object.keys(stateFile(mem).entries).sort()).toEqual(['held', 'other']);
  });

  it('keeps the record of a later deletion when a deletion of an earlier version arrives late', () => {
    const { store, clock } = setup();
    const at = (s: number) => isoAt(clock.now() + s * 1_000);
    const tomb = (hash: string, s: number, seen?: string[]) => ({ id: 'f', name: 'f', size: 1, hash, updatedAt: at(s), deleted: true, deletedAt: at(s), ...(seen ? { seen } : {}) });
    store.load(F).set('f', { ...live('v2', at(0)), deleted: true, deletedAt: at(20), seen: ['v1'] });
    store.recordRemoteTombstone(F, tomb('v1', 10));
    expect(store.load(F).get('f')).toMatchObject({ hash: 'v2', deletedAt: at(20) });
    // A deletion whose history holds the one recorded here is later: it replaces it.
    store.recordRemoteTombstone(F, tomb('v3', 30, ['v1', 'v2']));
    expect(store.load(F).get('f')).toMatchObject({ hash: 'v3', deletedAt: at(30) });
  });

  it('keeps the record of its own deletion when a peer deleted another version that never saw it, so the version deleted here does not come back', () => {
    // A peer deleted v1 long ago; this device, never having heard of v1, made
    // v2 and deleted it. Another peer still holds v2, made after v1 there.
    const { store, clock } = setup();
    const at = (s: number) => isoAt(clock.now() + s * 1_000);
    store.load(F).set('f', { ...live('v2', at(30)), deleted: true, deletedAt: at(100), seen: [] });
    store.recordRemoteTombstone(F, { id: 'f', name: 'f', size: 1, hash: 'v1', updatedAt: at(10), deleted: true, deletedAt: at(10), seen: [] });
    const kept = store.load(F).get('f')!;
    expect(kept).toMatchObject({ hash: 'v2', deleted: true, deletedAt: at(100) });
    expect(kept.seen).toContain('v1');
    // v2 as the other peer lists it, after v1 in its history: no pull.
    expect(shouldPull({ id: 'f', name: 'f', size: 1, hash: 'v2', updatedAt: at(30), deleted: false, seen: ['v1'] }, undefined, kept, undefined, clock.now(), true)).toBe(false);
  });

  it('gives a download that replaced the version here by time alone none of that version\'s history (seed 821425)', () => {
    // Here: 'edit' over C's 'c-edit' (itself over 'v1'). A's 'a-new', made over
    // v1 without ever seeing C's edit, wins here by time. A then deletes
    // a-new, and C's edit wins over that deletion, which never saw it.
    const { store, clock } = setup();
    const at = (s: number) => isoAt(clock.now() + s * 1_000);
    store.load(F).set('f', { ...live('edit', at(20)), seen: ['v1', 'c-edit'] });
    store.recordDownloadedFile(F, { id: 'f', name: 'f', size: 1, hash: 'a-new', updatedAt: at(50), deleted: false, seen: ['v1'] });
    const here = store.load(F).get('f')!;
    expect(here.seen).toEqual(['v1']);
    // C's edit, as A lists it once it won over A's deletion of a-new, comes after a-new: it is pulled here, whatever the dates.
    const cEdit = { id: 'f', name: 'f', size: 1, hash: 'c-edit', updatedAt: at(10), deleted: false, seen: ['a-new', 'v1'] };
    expect(shouldPull(cEdit, { ...cEdit, ...here, id: 'f', deleted: false }, here, undefined, clock.now(), true)).toBe(true);
  });

  it('keeps a version whose history holds the state file\'s, however the two are dated', async () => {
    const { mem, store } = setup();
    store.load(F).set('f', { ...live('v2', '2025-01-01T00:00:00.000Z'), seen: ['v1'] });
    mem.put(F, '.nuvok-index.json', JSON.stringify({ version: 2, entries: { f: { ...live('v1', '2025-02-01T00:00:00.000Z'), seen: [] } } }));
    await store.hydrate(F);
    expect(store.load(F).get('f')?.hash).toBe('v2');
  });

  it.each([
    ['the very revival the deletion removed', { revivedAt: '2025-02-01T00:00:00.000Z' }, 'deleted'],
    ['the edit that made the deleted content', { revivedAt: '2025-02-02T00:00:00.000Z', revivedByEdit: true }, 'deleted'],
    ['a later return of the deleted content', { revivedAt: '2025-02-02T00:00:00.000Z' }, 'live'],
  ])('a state file holding %s live, dated after the deletion by another clock: the newer record is kept', async (_name, revival, kept) => {
    const { mem, store } = setup();
    store.load(F).set('f', { ...live('h', '2025-01-01T00:00:00.000Z'), deleted: true, deletedAt: '2025-01-15T00:00:00.000Z', deletedRevivedAt: '2025-02-01T00:00:00.000Z' });
    mem.put(F, '.nuvok-index.json', JSON.stringify({ version: 2, entries: { f: { ...live('h', '2025-01-01T00:00:00.000Z'), ...revival } } }));
    await store.hydrate(F);
    expect(store.load(F).get('f')?.deleted ? 'deleted' : 'live').toBe(kept);
  });

  it('keeps deletion records restored from a current state file after web storage was lost', async () => {
    const { mem, store } = setup();
    mem.put(F, '.nuvok-index.json', JSON.stringify({ version: 2, entries: { gone: { ...live('h', isoAt(0)), deleted: true, deletedAt: isoAt(0) } } }));
    await store.hydrate(F);
    store.maybeRebaseline(F);
    expect(store.load(F).get('gone')?.deleted).toBe(true);
  });

  it.each([
    ['3', false],
    ['2', false],
    ['abc', true],
    [null, true],
  ])('re-baseline stamp %s clears tombstones: %s', (stamp, clears) => {
    const { kv, store } = setup();
    if (stamp !== null) kv.set(kvRebaselineKey(F), stamp);
    store.load(F).set('t', { ...live('h', isoAt(0)), deleted: true, deletedAt: new Date().toISOString() });
    store.load(F).set('auto', { ...live('h', isoAt(0)), autoDeleted: true });
    store.maybeRebaseline(F);
    expect(store.load(F).has('t')).toBe(!clears);
    expect(store.load(F).has('auto')).toBe(true);
  });

  it('keeps a fixed expiry when a download replaces a live file, and not over a tombstone', () => {
    const { store } = setup();
    const idx = store.load(F);
    idx.set('live', { ...live('old', isoAt(0)), retentionResolved: true, expiresAt: '2030-01-01T00:00:00.000Z', seenAt: 'seen' });
    idx.set('dead', { ...live('old', isoAt(0)), deleted: true, deletedAt: isoAt(0), retentionResolved: true, expiresAt: '2030-01-01T00:00:00.000Z' });
    const entry = (id: string) => ({ id, name: id, size: 2, hash: 'new', updatedAt: isoAt(5), deleted: false, revivedAt: isoAt(6) });
    store.recordDownloadedFile(F, entry('live'));
    store.recordDownloadedFile(F, entry('dead'));
    expect(idx.get('live')).toMatchObject({ hash: 'new', expiresAt: '2030-01-01T00:00:00.000Z', retentionResolved: true, seenAt: 'seen', revivedAt: isoAt(6) });
    expect(idx.get('dead')!.retentionResolved).toBeUndefined();
    expect(idx.get('dead')!.deleted).toBeUndefined();
  });

  it('starts fresh from a corrupt copy in web storage, and drops it once the index is stored', async () => {
    const { kv, store, logger, clock, records } = setup();
    kv.set(kvIndexKey(F), '{not json');
    expect(store.load(F).size).toBe(0);
    expect(logger.has('failed to load folder index, starting fresh')).toBe(true);
    store.save(F, store.load(F).set('a', live('h', isoAt(0))), []);
    await clock.advance(100);
    expect(records.entry(F, 'a')).toBeDefined();
    expect(kv.get(kvIndexKey(F))).toBeNull();
  });

  it('stores the state file as UTF-8 and reads it back', async () => {
    const { clock, mem, store } = setup();
    store.save(F, store.load(F).set('مرحبا.txt', live('h', isoAt(0))));
    await clock.advance(800);
    const b64 = (mem.calls.find((c) => c.op === 'writeFileChunk')!.args as { base64Data: string }).base64Data;
    expect(base64ToUtf8(b64)).toContain('مرحبا.txt');
    const fresh = setup();
    fresh.mem.put(F, '.nuvok-index.json', mem.bytes(F, '.nuvok-index.json')!);
    await fresh.store.hydrate(F);
    expect(fresh.store.load(F).has('مرحبا.txt')).toBe(true);
  });

  it('closed with saves pending, writes them at once and leaves no timer to write them over the next start\'s', async () => {
    const { clock, kv, records, logger } = setup();
    const old = { partials: new PartialFiles({ kv, clock, logger }), store: new IndexStore({ fs: new MemoryFs(clock.now), kv, records, logger, clock }) };
    old.partials.note(F, 'gone.bin');
    old.partials.done(F, 'gone.bin');
    old.store.save(F, old.store.load(F).set('a.txt', live('h1', isoAt(0))));
    old.partials.dispose();
    old.store.dispose();
    expect(clock.pendingCount()).toBe(0);
    expect(JSON.parse(kv.get('nuvok:parts:' + F)!)).toEqual({});
    // The next start on the same storage.
    const next = { partials: new PartialFiles({ kv, clock, logger }), store: new IndexStore({ fs: new MemoryFs(clock.now), kv, records, logger, clock }) };
    expect(next.store.load(F).has('a.txt')).toBe(true);
    next.partials.note(F, 'big.iso');
    await clock.advance(5_000);
    expect(Object.keys(JSON.parse(kv.get('nuvok:parts:' + F)!))).toEqual(['big.iso']);
  });

  it('keeps the record of partial files in the state file, for a start that lost web storage', async () => {
    const { clock, mem, kv, records, logger } = setup();
    let store: IndexStore | undefined;
    const partials = new PartialFiles({ kv, clock, logger, onChange: (f) => store!.stateChanged(f) });
    store = new IndexStore({ fs: mem, kv, records, logger, clock, partials });
    partials.note(F, 'big.iso');
    partials.note(F, 'done.bin');
    partials.done(F, 'done.bin');
    await clock.advance(800);
    expect(stateFile(mem).partials).toEqual({ 'big.iso': isoAt(clock.now() - 800) });
    // A state file names a path outside the folder: not taken.
    const file = stateFile(mem);
    mem.put(F, '.nuvok-index.json', JSON.stringify({ ...file, partials: { ...file.partials, '../../x': isoAt(0), 'y': 'never' } }));
    const fresh = { kv: new MemoryKv(), records: new MemoryIndexRecords(), logger: new RecordingLogger() };
    const again = new PartialFiles({ ...fresh, clock });
    await new IndexStore({ fs: mem, ...fresh, clock, partials: again }).hydrate(F);
    expect(again.snapshot(F)).toEqual({ 'big.iso': isoAt(clock.now() - 800) });
    await clock.advance(86_400_000);
    await again.sweep(mem, F, () => false);
    expect(fresh.logger.has('removed the partial file of a download given up: big.iso')).toBe(true);
    expect(again.snapshot(F)).toBeUndefined();
  });
});
