import { describe, expect, it } from 'vitest';
import { FakeDirectory } from '../testing/fakeFileSystem';
import { FakeIndexedDb } from '../testing/fakeIndexedDb';
import { quietLog, sequentialIds } from '../testing/webHostFixtures';
import { createBrowserHost, type BrowserBridgeEnv } from './browserBridge';
import { HandleStore, PageDatabase } from './pageDatabase';
import { pageTimers } from './webHostEnv';

function host(picker: BrowserBridgeEnv['showDirectoryPicker'], idb = new FakeIndexedDb()) {
  const log = quietLog();
  const h = createBrowserHost({
    log,
    timers: pageTimers,
    now: () => 5,
    randomUUID: sequentialIds,
    handles: new HandleStore(new PageDatabase(() => idb.asFactory())),
    showDirectoryPicker: picker,
    supportsMove: true,
  });
  return { ...h, log, idb };
}

describe('browser folder picking and the handle store', () => {
  it('remembers a picked folder across a new bridge on the same database', async () => {
    const folder = new FakeDirectory('Music');
    folder.permission = 'prompt';
    const first = host(async () => folder);
    const path = await first.bridge.pickFolder();
    expect(path).toMatch(/^nuvok-web:\/\/id-\d+$/);
    expect(folder.permission).toBe('granted');
    folder.put('song.mp3', 'la');

    const reloaded = host(undefined, first.idb);
    expect(await reloaded.listFolders()).toEqual([{ syntheticPath: path, label: 'Music', state: 'granted' }]);
    expect((await reloaded.bridge.getFiles(path!)).map((f) => f.id)).toEqual(['song.mp3']);
  });

  it('opens the database once for all callers, with both stores', async () => {
    const idb = new FakeIndexedDb();
    const db = new PageDatabase(() => idb.asFactory());
    const [a, b] = await Promise.all([db.open(), db.open(), db.open()]);
    expect(a).toBe(b);
    expect(idb.openCount).toBe(1);
    expect([...idb.databases.get('nuvok-web')!.stores.keys()]).toEqual(['handles', 'sharedImages']);
  });

  it('gives null silently for a cancelled picker and logs other failures', async () => {
    const cancelled = host(async () => {
      throw new DOMException('user aborted', 'AbortError');
    });
    expect(await cancelled.bridge.pickFolder()).toBeNull();
    expect(cancelled.log.error).not.toHaveBeenCalled();

    const broken = host(async () => {
      throw new DOMException('nope', 'SecurityError');
    });
    expect(await broken.bridge.pickFolder()).toBeNull();
    expect(broken.log.error).toHaveBeenCalledWith('[nuvok] showDirectoryPicker failed', expect.anything());

    expect(await host(undefined).bridge.pickFolder()).toBeNull();
  });

  it('reads an unopenable database as no folders', async () => {
    const idb = new FakeIndexedDb();
    idb.failOpen = true;
    const h = host(undefined, idb);
    expect(await h.listFolders()).toEqual([]);
    expect(await h.bridge.getFiles('nuvok-web://gone')).toEqual([]);
    await expect(new PageDatabase(() => idb.asFactory()).open()).rejects.toThrow('Failed to open nuvok-web DB');
  });

  it('marks a handle whose permission cannot be queried as missing', async () => {
    const folder = new FakeDirectory('Odd');
    const h = host(async () => folder);
    const path = await h.bridge.pickFolder();
    folder.queryPermission = async () => {
      throw new DOMException('gone', 'NotFoundError');
    };
    expect(await h.listFolders()).toEqual([{ syntheticPath: path, label: 'Odd', state: 'missing' }]);
  });
});
