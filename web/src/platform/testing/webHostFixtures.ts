import { vi } from 'vitest';
import { createBrowserHost } from '../web/browserBridge';
import { createMobileHost } from '../web/mobileBridge';
import type { StorageLike } from '../web/mobileFolders';
import { HandleStore, PageDatabase } from '../web/pageDatabase';
import { pageTimers } from '../web/webHostEnv';
import { FakeDirectory } from './fakeFileSystem';
import { FakeIndexedDb } from './fakeIndexedDb';

export function quietLog() {
  return { debug: vi.fn(), warn: vi.fn(), error: vi.fn() };
}

export class MemoryStorage implements StorageLike {
  readonly items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

let ids = 0;
export const sequentialIds = () => `id-${++ids}`;

/** A browser host over fakes, with one folder already granted at `path`. */
export async function browserFixture(options: { supportsMove?: boolean } = {}) {
  const idb = new FakeIndexedDb();
  const handles = new HandleStore(new PageDatabase(() => idb.asFactory()));
  const folder = new FakeDirectory('Photos');
  folder.filesWithMove = options.supportsMove !== false;
  const log = quietLog();
  const digest = vi.fn((algorithm: 'SHA-256', data: ArrayBuffer) => globalThis.crypto.subtle.digest(algorithm, data));
  const host = createBrowserHost({
    log,
    timers: pageTimers,
    now: () => 1_700_000_000_000,
    randomUUID: sequentialIds,
    handles,
    showDirectoryPicker: async () => folder,
    supportsMove: options.supportsMove !== false,
    digest,
  });
  const path = (await host.bridge.pickFolder())!;
  return { idb, handles, folder, log, digest, host, bridge: host.bridge, path };
}

/** A mobile host over a fake origin-private file system, with one private folder at `path`. */
export async function mobileFixture() {
  const root = new FakeDirectory('');
  const storage = new MemoryStorage();
  const log = quietLog();
  const download = { createObjectURL: vi.fn(() => 'blob:1'), revokeObjectURL: vi.fn(), clickDownload: vi.fn() };
  const host = createMobileHost({
    log,
    timers: pageTimers,
    now: () => 1_700_000_000_000,
    randomUUID: sequentialIds,
    storageRoot: async () => root,
    storage,
    download,
  });
  const path = (await host.bridge.pickFolder())!;
  const folder = root.at(path.slice('nuvok-opfs://'.length)) as FakeDirectory;
  return { root, storage, log, download, host, bridge: host.bridge, path, folder };
}

export const b64 = (text: string) => Buffer.from(text).toString('base64');
