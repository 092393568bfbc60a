// The browser and mobile hosts of a page, built from its real window on first
// use. The composition root makes one set per page.
import { createBrowserHost, type BrowserHost, type DirectoryPickerOptions } from './browserBridge';
import type { DirectoryHandleLike } from './fsHandles';
import { createMobileHost, type MobileHost } from './mobileBridge';
import { REMOTE_PLUGIN_MODULE, mobileRemotePluginFor, type MobileRemotePlugin } from './mobileRemotePlugin';
import { HandleStore, PageDatabase } from './pageDatabase';
import { pageTimers } from './webHostEnv';

type PageWindow = Window & {
  showDirectoryPicker?: (options: DirectoryPickerOptions) => Promise<DirectoryHandleLike>;
  FileSystemHandle?: { prototype?: { move?: unknown } };
  FileSystemFileHandle?: { prototype?: { move?: unknown } };
  Capacitor?: unknown;
};

const pageWindow = (): PageWindow | undefined => (typeof window !== 'undefined' ? (window as PageWindow) : undefined);

const randomUUID = (): (() => string) | undefined => {
  const c = globalThis.crypto as Crypto | undefined;
  return typeof c?.randomUUID === 'function' ? () => c.randomUUID() : undefined;
};

const safeStorage = (win: PageWindow | undefined): Storage | undefined => {
  try {
    return win?.localStorage;
  } catch {
    return undefined;
  }
};

export interface PageWebHosts {
  /** The page's IndexedDB database, shared by every part of the page. */
  database(): PageDatabase;
  browser(): BrowserHost;
  mobile(): MobileHost;
  /** Present only inside the mobile shell. */
  remotePlugin(): MobileRemotePlugin | null;
}

export function createPageWebHosts(win: PageWindow | undefined = pageWindow()): PageWebHosts {
  let database: PageDatabase | null = null;
  let browserHost: BrowserHost | null = null;
  let mobileHost: MobileHost | null = null;
  let plugin: MobileRemotePlugin | null | undefined;

  const hosts: PageWebHosts = {
    database() {
      if (!database) database = new PageDatabase(() => win?.indexedDB);
      return database;
    },

    browser() {
      if (!browserHost) {
        const picker = win?.showDirectoryPicker;
        browserHost = createBrowserHost({
          log: console,
          timers: pageTimers,
          now: () => Date.now(),
          randomUUID: randomUUID(),
          handles: new HandleStore(hosts.database()),
          showDirectoryPicker: picker ? (options) => picker.call(win, options) : undefined,
          dragWindow: win,
          supportsMove:
            typeof win?.FileSystemFileHandle?.prototype?.move === 'function' ||
            typeof win?.FileSystemHandle?.prototype?.move === 'function',
        });
      }
      return browserHost;
    },

    mobile() {
      if (!mobileHost) {
        const storageManager = win?.navigator?.storage as (StorageManager & { getDirectory?: () => Promise<unknown> }) | undefined;
        const getDirectory = storageManager?.getDirectory;
        mobileHost = createMobileHost({
          log: console,
          timers: pageTimers,
          now: () => Date.now(),
          randomUUID: randomUUID(),
          storageRoot: getDirectory
            ? async () => (await getDirectory.call(storageManager)) as DirectoryHandleLike
            : undefined,
          storage: safeStorage(win),
          download: win
            ? {
                createObjectURL: (blob) => URL.createObjectURL(blob),
                revokeObjectURL: (url) => URL.revokeObjectURL(url),
                clickDownload: (url, name) => {
                  const link = win.document.createElement('a');
                  link.href = url;
                  link.download = name;
                  link.rel = 'noopener';
                  link.click();
                },
              }
            : undefined,
        });
      }
      return mobileHost;
    },

    remotePlugin() {
      if (plugin === undefined) {
        const pluginModuleName: string = REMOTE_PLUGIN_MODULE;
        plugin = mobileRemotePluginFor(win as { Capacitor?: unknown } | undefined, () => import(/* @vite-ignore */ pluginModuleName));
      }
      return plugin;
    },
  };
  return hosts;
}

export { isBrowserFolderPath, isMobileFolderPath } from './webPaths';
