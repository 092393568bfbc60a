// Which host bridge the page uses, decided once from the signs present at load.
import type { HostBridge } from '../platform/hostBridge';
import type { NativeHost } from '../platform/desktop/nativeHost';
import { createDesktopBridge } from '../platform/desktop/desktopBridge';
import type { HeadlessHost } from '../platform/headless/headlessHost';
import type { PageWebHosts } from '../platform/web/pageWebHosts';

export interface BridgeSigns {
  nativeHost?: NativeHost;
  /** The page is marked as served by the headless host service. */
  headless: boolean;
  /** The origin-private file system is offered. */
  originPrivateFs: boolean;
  directoryPicker: boolean;
  mobileUserAgent: boolean;
}

export interface BridgeBuilders {
  desktop(host: NativeHost): HostBridge;
  daemon(): HostBridge | null;
  mobile(): HostBridge | null;
  browser(): HostBridge | null;
}

export function chooseHostBridge(signs: BridgeSigns, build: BridgeBuilders): HostBridge | null {
  if (signs.nativeHost) return build.desktop(signs.nativeHost);
  if (signs.headless) return build.daemon();
  if (signs.originPrivateFs && (!signs.directoryPicker || signs.mobileUserAgent)) return build.mobile();
  if (signs.directoryPicker) return build.browser();
  return null;
}

const MOBILE_AGENT = /Android|iPhone|iPod|webOS|BlackBerry|IEMobile|Opera Mini|iPad/i;

export function isMobileUserAgent(userAgent: string, maxTouchPoints: number): boolean {
  if (MOBILE_AGENT.test(userAgent)) return true;
  return userAgent.includes('Macintosh') && maxTouchPoints > 1;
}

const HEADLESS_META = 'meta[name="nuvok-daemon"]';
const HEADLESS_FLAG = 'nuvok.daemon.detected';

function readHeadlessMark(win: Window): boolean {
  try {
    if (win.document?.querySelector(HEADLESS_META)) return true;
  } catch {
    // no document: not served by the headless host
  }
  try {
    return win.sessionStorage?.getItem(HEADLESS_FLAG) === '1';
  } catch {
    return false;
  }
}

/** Reads the signs from a window; outside a page every sign is off. */
export function readBridgeSigns(win: Window | undefined): BridgeSigns {
  if (!win) {
    return { headless: false, originPrivateFs: false, directoryPicker: false, mobileUserAgent: false };
  }
  const nav = win.navigator as Navigator | undefined;
  const storage = nav?.storage as (StorageManager & { getDirectory?: unknown }) | undefined;
  return {
    nativeHost: win.__NUVOK_HOST__,
    headless: readHeadlessMark(win),
    originPrivateFs: typeof storage?.getDirectory === 'function',
    directoryPicker: typeof (win as unknown as { showDirectoryPicker?: unknown }).showDirectoryPicker === 'function',
    mobileUserAgent: nav ? isMobileUserAgent(nav.userAgent ?? '', nav.maxTouchPoints ?? 0) : false,
  };
}

export function currentBridgeSigns(): BridgeSigns {
  return readBridgeSigns(typeof window !== 'undefined' ? window : undefined);
}

/** The builders over this page's own window and hosts. */
export function pageBridgeBuilders(web: PageWebHosts, headless?: HeadlessHost): BridgeBuilders {
  return {
    desktop: (host) => createDesktopBridge(host, typeof window !== 'undefined' ? window : undefined),
    daemon: () => headless?.bridge() ?? null,
    mobile: () => web.mobile().bridge,
    browser: () => web.browser().bridge,
  };
}
