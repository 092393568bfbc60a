// The browser and mobile hosts of this page, built from the real window on
// first use, and the companion functions the screens call.
import type { HostBridge } from '../hostBridge';
import { createBrowserHost, type BrowserFolderInfo, type BrowserHost, type DirectoryPickerOptions } from './browserBridge';
import type { DirectoryHandleLike } from './fsHandles';
import { createMobileHost, type MobileHost } from './mobileBridge';
import type { MobileFolderEntry } from './mobileFolders';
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

let database: PageDatabase | null = null;

/** The page's IndexedDB database, shared by every part of the page. */
export function pageDatabase(): PageDatabase {
  if (!database) database = new PageDatabase(() => pageWindow()?.indexedDB);
  return database;
}

let browserHost: BrowserHost | null = null;

export function pageBrowserHost(): BrowserHost {
  if (!browserHost) {
    const win = pageWindow();
    const picker = win?.showDirectoryPicker;
    browserHost = createBrowserHost({
      log: console,
      timers: pageTimers,
      now: () => Date.now(),
      randomUUID: randomUUID(),
      handles: new HandleStore(pageDatabase()),
      showDirectoryPicker: picker ? (options) => picker.call(win, options) : undefined,
      dragWindow: win,
      supportsMove:
        typeof win?.FileSystemFileHandle?.prototype?.move === 'function' ||
        typeof win?.FileSystemHandle?.prototype?.move === 'function',
    });
  }
  return browserHost;
}

let mobileHost: MobileHost | null = null;

export function pageMobileHost(): MobileHost {
  if (!mobileHost) {
    const win = pageWindow();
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
}

export const browserBridge = (): HostBridge => pageBrowserHost().bridge;
export const mobileBridge = (): HostBridge => pageMobileHost().bridge;

export const listBrowserFolders = (): Promise<BrowserFolderInfo[]> => pageBrowserHost().listFolders();
export const requestBrowserFolderAccess = (syntheticPath: string): Promise<boolean> =>
  pageBrowserHost().requestAccess(syntheticPath);
export const listMobileFolders = (): MobileFolderEntry[] => pageMobileHost().folders();
export const renameMobileFolder = (syntheticPath: string, label: string): void =>
  pageMobileHost().renameFolder(syntheticPath, label);
export const addFilesToFolder = (folderPath: string, files: File[]): Promise<number> =>
  pageMobileHost().addFilesToFolder(folderPath, files);
export const readFileAsBlob = (folderPath: string, relativePath: string) =>
  pageMobileHost().readFileAsBlob(folderPath, relativePath);
export const downloadMobileFile = (folderPath: string, relativePath: string): Promise<boolean> =>
  pageMobileHost().downloadFile(folderPath, relativePath);

const pluginModuleName: string = REMOTE_PLUGIN_MODULE;

/** Present only inside the mobile shell. */
export const mobileRemotePlugin: MobileRemotePlugin | null = mobileRemotePluginFor(
  pageWindow() as { Capacitor?: unknown } | undefined,
  () => import(/* @vite-ignore */ pluginModuleName),
);

export { isBrowserFolderPath, isMobileFolderPath } from './webPaths';
