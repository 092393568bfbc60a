// Entry of a test bundle that puts the web bridges on a real page, so they can
// be checked against the browser's own file-system APIs.
import { createMobileHost } from '../../platform/web/mobileBridge';
import type { DirectoryHandleLike } from '../../platform/web/fsHandles';
import { createPageWebHosts } from '../../platform/web/pageWebHosts';
import { chooseHostBridge, currentBridgeSigns, pageBridgeBuilders } from '../hostChoice';
import type { BridgeTimers } from '../../platform/web/webHostEnv';

/** Timers that fire only when the test says so. */
class ManualTimers implements BridgeTimers {
  private next = 1;
  readonly pending = new Map<number, { callback: () => void; ms: number }>();
  setTimeout(callback: () => void, ms: number) {
    const id = this.next++;
    this.pending.set(id, { callback, ms });
    return id;
  }
  clearTimeout(handle: unknown) {
    this.pending.delete(handle as number);
  }
  setInterval(callback: () => void, ms: number) {
    return this.setTimeout(callback, ms);
  }
  clearInterval(handle: unknown) {
    this.clearTimeout(handle);
  }
  /** Runs every pending callback of the given delay once. */
  fire(ms: number) {
    for (const [id, t] of [...this.pending]) {
      if (t.ms !== ms) continue;
      this.pending.delete(id);
      t.callback();
    }
  }
}

function mobileWithManualTimers() {
  const timers = new ManualTimers();
  const host = createMobileHost({
    log: console,
    timers,
    now: () => Date.now(),
    randomUUID: () => crypto.randomUUID(),
    storageRoot: async () => (await navigator.storage.getDirectory()) as unknown as DirectoryHandleLike,
    storage: localStorage,
  });
  return { host, bridge: host.bridge, timers };
}

const hosts = createPageWebHosts();
const builders = pageBridgeBuilders(hosts);

Object.assign(window, {
  nuvokBridges: {
    selectHostBridge: () => chooseHostBridge(currentBridgeSigns(), builders),
    pageBrowserHost: () => hosts.browser(),
    pageMobileHost: () => hosts.mobile(),
    listBrowserFolders: () => hosts.browser().listFolders(),
    requestBrowserFolderAccess: (path: string) => hosts.browser().requestAccess(path),
    mobileWithManualTimers,
  },
});
