// The sync engine over a page's host bridge, web storage and WebRTC.
import type { HostBridge } from '../../platform/hostBridge';
import { browserRtc, type IceServer } from '../../shared/lib/rtc';
import type { KeyValueStorage } from '../../shared/lib/storage';
import { SyncEngine } from './core/engine';
import type { IndexRecords } from './core/indexRecords';
import { emptySyncFs } from './core/syncFs';
import type { KvStore } from './core/types';
import type { SyncSignal } from './link/syncSignals';

/** The engine's key-value store over web storage. */
export function webStorageKv(storage: KeyValueStorage): KvStore {
  return {
    get: (key) => storage.getItem(key),
    set: (key, value) => storage.setItem(key, value),
    remove: (key) => storage.removeItem(key),
  };
}

/** The engine for a page: files through the bridge in use (none: the empty stand-in), signals through `send`. */
export function createSyncEngine(
  bridge: HostBridge | null,
  storage: KeyValueStorage,
  records: IndexRecords,
  send: (toDeviceId: string, signal: SyncSignal) => void,
  iceServers: IceServer[] = [],
): SyncEngine {
  return new SyncEngine({
    fs: bridge ?? emptySyncFs,
    kv: webStorageKv(storage),
    records,
    rtc: browserRtc,
    signaling: { sendSignal: send },
    iceServers,
  });
}
