import { describe, expect, it } from 'vitest';
import { FakeClock } from '../../../shared/testing/fakeClock';
import { RecordingLogger } from '../../../shared/testing/recordingLogger';
import { pinRetention } from './autoDelete';
import { FolderScanner } from './folderScanner';
import { SAVE_RETRY_MIN_MS, kvIndexKey } from './indexSaves';
import { IndexStore, TOMBSTONE_LIFETIME_MS } from './indexStore';
import { MemoryFs } from './testing/memoryFs';
import { MemoryIndexRecords } from './testing/memoryIndexRecords';
import { MemoryKv } from './testing/memoryKv';
import { isoAt } from './time';
import type { IndexEntry, ManifestEntry } from './types';

const F = '/sync/folder';
/** What a page's web storage holds, in characters. */
const WEB_STORAGE_QUOTA = 5_200_000;

const live = (hash: string, at: string): IndexEntry => ({ name: 'x', size: 4096, hash, updatedAt: at, seenAt: at, seen: [] });

function setup(kv = new MemoryKv(), records = new MemoryIndexRecords()) {
  const clock = new FakeClock();
  const fs = new MemoryFs(clock.now);
  const logger = new RecordingLogger();
  const health: Array<[string, boolean]> = [];
  const start = () => new IndexStore({ fs, kv, records, logger, clock, onSaveHealth: (folder, ok) => health.push([folder, ok]) });
  return { clock, fs, kv, records, logger, health, store: start(), start };
}

/** An index of `n` files, stored. */
async function filled(n: number) {
  const s = setup();
  const index = s.store.load(F);
  for (let i = 0; i < n; i++) index.set(`many/d${i % 100}/f${i}.bin`, live('h'.repeat(63) + (i % 10), isoAt(s.clock.now())));
  s.store.save(F, index, []);
  await s.store.flush();
  s.records.writes = [];
  return s;
}

const stored = (records: MemoryIndexRecords) => Object.fromEntries(records.folders.get(F) ?? []);
const memory = (store: IndexStore) => JSON.parse(JSON.stringify(Object.fromEntries(store.load(F))));

const peerEntry = (id: string, over: Partial<ManifestEntry> = {}): ManifestEntry => ({ id, name: 'x', size: 5, hash: 'p'.repeat(64), updatedAt: isoAt(Date.parse('2025-01-02T00:00:00Z')), deleted: false, ...over });

describe('saving a folder index', () => {
  it('keeps the index of a folder of 30,000 files across a restart, where web storage holds 5.2 million characters', async () => {
    const s = setup(new MemoryKv(WEB_STORAGE_QUOTA));
    const index = s.store.load(F);
    for (let i = 0; i < 30_000; i++) index.set(`many/d${i % 100}/f${i}.bin`, live('h'.repeat(64), isoAt(s.clock.now())));
    s.store.save(F, index, []);
    await s.clock.advance(1_000);
    s.store.dispose();
    expect(s.logger.has('failed to persist')).toBe(false);
    expect(s.start().load(F).size).toBe(30_000);
  }, 30_000);

  it.each([
    ['a committed download', (s: IndexStore) => s.recordDownloadedFile(F, peerEntry('new.bin')), 1, 0],
    ['a peer\'s deletion', (s: IndexStore) => s.recordRemoteTombstone(F, peerEntry('many/d1/f1.bin', { deleted: true })), 1, 0],
    ['expiries fixed for new files only', async (s: IndexStore) => {
      pinRetention(s, F, 3_600, Date.now());
      await s.flush();
      s.load(F).set('a.bin', live('a', isoAt(0))).set('b.bin', live('b', isoAt(0)));
      pinRetention(s, F, 3_600, Date.now());
    }, 2, 0],
    ['a scan that finds one file gone (marked deleted in place)', (s: IndexStore, clock: FakeClock) => {
      const scanner = new FolderScanner({ fs: new MemoryFs(clock.now), store: s, logger: new RecordingLogger(), clock });
      const files = [...s.load(F)].filter(([id]) => id !== 'many/d7/f7.bin').map(([id, e]) => ({ id, name: e.name, size: e.size, hash: e.hash, updatedAt: e.updatedAt }));
      scanner.mergeWithIndex(F, files);
    }, 1, 0],
    ['a tombstone pruned after 30 days', async (s: IndexStore, clock: FakeClock) => {
      s.recordRemoteTombstone(F, peerEntry('many/d1/f1.bin', { deleted: true, updatedAt: isoAt(clock.now()), deletedAt: isoAt(clock.now()) }));
      await s.flush();
      await clock.advance(TOMBSTONE_LIFETIME_MS);
      s.recordDownloadedFile(F, peerEntry('new.bin'));
    }, 1, 1],
  ])('writes only what changed: %s', async (_name, act, put, remove) => {
    const { store, records, clock } = await filled(1_000);
    await act(store, clock);
    await store.flush();
    expect(records.writes.at(-1)).toEqual({ folder: F, put, remove, replace: false });
    // Every change made in place was stored, and nothing else moved.
    expect(stored(records)).toEqual(memory(store));
  });

  it('tells of a failed save once, tries it again with growing waits however quiet the folder, and loses nothing', async () => {
    const { store, records, clock, logger, health } = await filled(10);
    records.failWrites = new Error('QuotaExceededError');
    store.recordDownloadedFile(F, peerEntry('a.bin'));
    await clock.advance(100);
    expect(logger.has(`failed to persist folder index of ${F}; trying again in 2 s`)).toBe(true);
    expect(health).toEqual([[F, false]]);
    store.recordDownloadedFile(F, peerEntry('b.bin'));
    await clock.advance(SAVE_RETRY_MIN_MS);
    // The second try failed too: the next waits twice as long, and the user is not told again.
    expect(logger.has('trying again in 4 s')).toBe(false);
    expect(health).toEqual([[F, false]]);
    records.failWrites = null;
    await clock.advance(2 * SAVE_RETRY_MIN_MS - 1);
    expect(records.entry(F, 'a.bin')).toBeUndefined();
    await clock.advance(1);
    expect(stored(records)).toEqual(memory(store));
    expect(records.entry(F, 'b.bin')).toBeDefined();
    expect(health).toEqual([[F, false], [F, true]]);
    expect(logger.has(`the index of ${F} is saved again`)).toBe(true);
  });

  it('leaves no retry behind once closed', async () => {
    const { store, records, clock } = await filled(1);
    records.failWrites = new Error('closed');
    store.recordDownloadedFile(F, peerEntry('a.bin'));
    await store.dispose();
    expect(clock.pendingCount()).toBe(0);
  });

  it('moves the index an older version kept in web storage into the records, and drops that copy only once they hold it', async () => {
    const kv = new MemoryKv();
    const old = { 'a.txt': live('a', '2025-01-01T00:00:00.000Z'), 'gone.txt': { ...live('g', '2025-01-01T00:00:00.000Z'), deleted: true, deletedAt: '2025-01-02T00:00:00.000Z' } };
    kv.set(kvIndexKey(F), JSON.stringify(old));
    const { store, records, clock, start, logger } = setup(kv);
    records.failWrites = new Error('QuotaExceededError');
    expect(memory(store)).toEqual(old);
    await clock.advance(100);
    expect(kv.get(kvIndexKey(F))).not.toBeNull();
    records.failWrites = null;
    await clock.advance(SAVE_RETRY_MIN_MS);
    expect(stored(records)).toEqual(old);
    expect(kv.get(kvIndexKey(F))).toBeNull();
    expect(logger.has(`moving the index of ${F} out of web storage (2 entries)`)).toBe(true);
    store.dispose();
    expect(memory(start())).toEqual(old);
  });

  it('rebuilds the index from web storage\'s copy and the state file when the records cannot be read, and only then writes it whole', async () => {
    const kv = new MemoryKv();
    kv.set(kvIndexKey(F), JSON.stringify({ 'a.txt': live('a', isoAt(0)) }));
    const records = new MemoryIndexRecords();
    await records.write(F, { put: [['stale.txt', live('s', isoAt(0))]], remove: [] });
    records.unreadable = true;
    records.writes = [];
    const { store, clock, logger, fs } = setup(kv, records);
    fs.put(F, '.nuvok-index.json', JSON.stringify({ version: 2, entries: { 'b.txt': live('b', isoAt(0)) } }));
    expect([...store.load(F).keys()]).toEqual(['a.txt']);
    expect(logger.has(`could not read the stored index of ${F}`)).toBe(true);
    await clock.advance(10_000);
    expect(records.writes).toEqual([]);
    await store.hydrate(F);
    await clock.advance(5_000);
    expect(records.writes.at(-1)).toMatchObject({ replace: true });
    expect(Object.keys(stored(records)).sort()).toEqual(['a.txt', 'b.txt']);
  });
});
