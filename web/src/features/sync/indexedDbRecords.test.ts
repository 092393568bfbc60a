import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it } from 'vitest';
import { FakeClock } from '../../shared/testing/fakeClock';
import { RecordingLogger } from '../../shared/testing/recordingLogger';
import { kvIndexKey } from './core/indexSaves';
import { IndexStore } from './core/indexStore';
import { MemoryFs } from './core/testing/memoryFs';
import { MemoryKv } from './core/testing/memoryKv';
import { isoAt } from './core/time';
import type { IndexEntry } from './core/types';
import { IndexedDbRecords } from './indexedDbRecords';

const live = (hash: string): IndexEntry => ({ name: 'x', size: 1, hash, updatedAt: isoAt(0), seen: [] });

/** What a fresh start reads, per folder. */
async function reopened(factory: IDBFactory, ...folders: string[]) {
  const records = new IndexedDbRecords(() => factory);
  await records.open();
  return Object.fromEntries(folders.map((f) => [f, records.read(f)]));
}

describe('IndexedDbRecords', () => {
  it('stores saves of each folder apart, and a start reads them back', async () => {
    const factory = new IDBFactory();
    const records = new IndexedDbRecords(() => factory);
    await records.open();
    // A folder whose path begins with another's, and one whose name sorts right after it.
    await records.write('/a', { put: [['x', live('1')], ['y', live('2')], ['z', live('3')]], remove: [] });
    await records.write('/a/b', { put: [['x', live('4')]], remove: [] });
    await records.write('/a0', { put: [['x', live('5')]], remove: [] });
    await records.write('/a', { put: [['y', live('2b')]], remove: ['z'] });
    expect(await reopened(factory, '/a', '/a/b', '/a0', '/none')).toEqual({
      '/a': [['x', live('1')], ['y', live('2b')]],
      '/a/b': [['x', live('4')]],
      '/a0': [['x', live('5')]],
      '/none': null,
    });
    // A save that replaces the index clears that folder's entries only.
    await records.write('/a', { put: [['w', live('6')]], remove: [], replace: true });
    expect(await reopened(factory, '/a', '/a/b', '/a0')).toEqual({ '/a': [['w', live('6')]], '/a/b': [['x', live('4')]], '/a0': [['x', live('5')]] });
  });

  it('hands a folder out once, and answers unknown where the database could not be read', async () => {
    const factory = new IDBFactory();
    const records = new IndexedDbRecords(() => factory);
    await records.open();
    expect(records.read('/a')).toBeNull();
    expect(records.read('/a')).toBeUndefined();
    const none = new IndexedDbRecords(() => undefined);
    await expect(none.open()).rejects.toThrow('IndexedDB is not available');
    expect(none.read('/a')).toBeUndefined();
    await expect(none.write('/a', { put: [], remove: [] })).rejects.toThrow();
  });

  it('copies an entry as it is saved: a change in place afterwards is not stored', async () => {
    const factory = new IDBFactory();
    const records = new IndexedDbRecords(() => factory);
    const e = live('1');
    const writing = records.write('/a', { put: [['x', e]], remove: [] });
    e.hash = 'changed';
    await writing;
    expect((await reopened(factory, '/a'))['/a']).toEqual([['x', live('1')]]);
  });

  it('opens the database again after it was taken away (the profile\'s storage cleared)', async () => {
    const factory = new IDBFactory();
    const records = new IndexedDbRecords(() => factory);
    await records.open();
    await records.write('/a', { put: [['x', live('1')]], remove: [] });
    const deleting = factory.deleteDatabase('nuvok-index');
    await new Promise((resolve, reject) => ((deleting.onsuccess = resolve), (deleting.onerror = reject)));
    await records.write('/a', { put: [['y', live('2')]], remove: [] });
    expect((await reopened(factory, '/a'))['/a']).toEqual([['y', live('2')]]);
  });

  it('carries a folder of 5,000 files (saved in batches) and an index moved out of web storage across a restart of the store', async () => {
    const factory = new IDBFactory();
    const clock = new FakeClock();
    const fs = new MemoryFs(clock.now);
    const kv = new MemoryKv();
    kv.set(kvIndexKey('/old'), JSON.stringify({ 'kept.txt': live('k') }));
    const start = async () => {
      const store = new IndexStore({ fs, kv, records: new IndexedDbRecords(() => factory), logger: new RecordingLogger(), clock });
      await store.open();
      return store;
    };
    const first = await start();
    const index = first.load('/big');
    for (let i = 0; i < 5_000; i++) index.set(`d${i % 100}/f${i}.bin`, live(String(i)));
    first.save('/big', index, []);
    first.load('/old');
    await first.dispose();
    expect(kv.get(kvIndexKey('/old'))).toBeNull();
    const next = await start();
    expect(next.load('/big').size).toBe(5_000);
    expect(next.load('/big').get('d7/f7.bin')).toEqual(live('7'));
    expect([...next.load('/old').keys()]).toEqual(['kept.txt']);
  }, 30_000);
});
