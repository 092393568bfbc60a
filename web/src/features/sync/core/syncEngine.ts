import { selectHostBridge, type HostBridge } from '../../../platform/hostBridge';
import { browserRtc } from '../link/rtc';
import type { SyncSignal } from '../link/syncSignals';
import { sendSignal, signalRouter } from '../../../services/signaling';
import { SyncEngine, type EngineDeps } from './engine';
import { emptySyncFs } from './syncFs';
import type { KvStore } from './types';

/** The engine's key-value store over the page's local web storage. */
export function webStorageKv(storage: Storage = globalThis.localStorage): KvStore {
  return {
    get: (key) => storage.getItem(key),
    set: (key, value) => storage.setItem(key, value),
    remove: (key) => storage.removeItem(key),
  };
}

export function createEngineDeps(bridge: HostBridge | null, send: (toDeviceId: string, signal: SyncSignal) => void): EngineDeps {
  return {
    fs: bridge ?? emptySyncFs,
    kv: webStorageKv(),
    rtc: browserRtc,
    signaling: { sendSignal: send },
  };
}

/** The page's one sync engine, alive for the life of the page. */
export const syncEngine = new SyncEngine(createEngineDeps(selectHostBridge(), (to, signal) => sendSignal(to, signal)));

// Relayed signals that belong to the sync links reach the engine's peer links.
signalRouter.on('sync', (from, payload) => {
  syncEngine.handleSignal(from, payload).catch((err) => console.warn('[nuvok] sync signal failed', err));
});
