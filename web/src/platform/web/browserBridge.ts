// The bridge of a plain browser: real folders granted through the directory
// picker, remembered in the page database across reloads.
import type { HostBridge } from '../hostBridge';
import type { Digest } from './wholeFileHash';
import { READ_WRITE, errorName, type DirectoryHandleLike, type PermissionStateText } from './fsHandles';
import { hostWithoutDesktop } from './noopOperations';
import type { HandleStore } from './pageDatabase';
import { listenToPageDrags, type DragWindow } from './pageDragDrop';
import { WebFileOps } from './webFileOps';
import type { BridgeLog, BridgeTimers } from './webHostEnv';
import { BROWSER_FOLDER_PREFIX, isBrowserFolderPath, newFolderId } from './webPaths';

export const BROWSER_TEXTS = {
  prefix: '[nuvok] browser bridge',
  noDefaultPath: 'Default sync paths are unavailable in browser mode',
  pickerFailed: '[nuvok] showDirectoryPicker failed',
};

export interface DirectoryPickerOptions {
  mode: 'readwrite';
  id: string;
  startIn: 'documents';
}

export interface BrowserBridgeEnv {
  log: BridgeLog;
  timers: BridgeTimers;
  now(): number;
  randomUUID?: () => string;
  handles: HandleStore;
  showDirectoryPicker?: (options: DirectoryPickerOptions) => Promise<DirectoryHandleLike>;
  dragWindow?: DragWindow;
  /** The platform can move a file handle; without it renames cannot work. */
  supportsMove: boolean;
  digest?: Digest;
}

export type BrowserFolderState = PermissionStateText | 'missing';

export interface BrowserFolderInfo {
  syntheticPath: string;
  label: string;
  state: BrowserFolderState;
}

export interface BrowserHost {
  bridge: HostBridge;
  listFolders(): Promise<BrowserFolderInfo[]>;
  requestAccess(syntheticPath: string): Promise<boolean>;
}

export function createBrowserHost(env: BrowserBridgeEnv): BrowserHost {
  const cache = new Map<string, DirectoryHandleLike>();

  const handleFor = async (folderPath: string): Promise<DirectoryHandleLike | null> => {
    if (!isBrowserFolderPath(folderPath)) return null;
    const cached = cache.get(folderPath);
    if (cached) return cached;
    try {
      const record = await env.handles.get(folderPath);
      if (!record?.handle) return null;
      cache.set(folderPath, record.handle);
      return record.handle;
    } catch {
      return null;
    }
  };

  const permissionOf = async (handle: DirectoryHandleLike): Promise<BrowserFolderState> => {
    if (typeof handle.queryPermission !== 'function') return 'missing';
    try {
      return await handle.queryPermission(READ_WRITE);
    } catch {
      return 'missing';
    }
  };

  const files = new WebFileOps({
    texts: { prefix: BROWSER_TEXTS.prefix },
    log: env.log,
    timers: env.timers,
    digest: env.digest,
    ownsPath: isBrowserFolderPath,
    resolveFolder: async (folderPath) => {
      const handle = await handleFor(folderPath);
      return handle && (await permissionOf(handle)) === 'granted' ? handle : null;
    },
    pruneEmptyFolders: 'check',
  });
  const { renameFile, ...fileOperations } = files.operations();

  const pickFolder = async (): Promise<string | null> => {
    const picker = env.showDirectoryPicker;
    if (!picker) return null;
    try {
      const handle = await picker({ mode: 'readwrite', id: 'nuvok-folder', startIn: 'documents' });
      try {
        await handle.requestPermission?.(READ_WRITE);
      } catch {
        // Refused now; the banner asks again later.
      }
      const syntheticPath = BROWSER_FOLDER_PREFIX + newFolderId(env.randomUUID, env.now);
      cache.set(syntheticPath, handle);
      await env.handles.put({ syntheticPath, handle, label: handle.name, createdAt: env.now() });
      return syntheticPath;
    } catch (error) {
      if (errorName(error) !== 'AbortError') env.log.error(BROWSER_TEXTS.pickerFailed, error);
      return null;
    }
  };

  const bridge: HostBridge = {
    isDesktop: false,
    platform: 'web',
    ...hostWithoutDesktop(BROWSER_TEXTS.noDefaultPath),
    pickFolder,
    ...fileOperations,
    // Without a move operation every rename would fail, so the sync engine is
    // told to write files in place instead.
    ...(env.supportsMove ? { renameFile } : {}),
    onDragDrop: (callback) => (env.dragWindow ? listenToPageDrags(env.dragWindow, callback) : () => {}),
  };

  return {
    bridge,
    async listFolders() {
      let records;
      try {
        records = await env.handles.list();
      } catch {
        return [];
      }
      return Promise.all(
        records.map(async (record) => ({
          syntheticPath: record.syntheticPath,
          label: record.label,
          state: record.handle ? await permissionOf(record.handle) : ('missing' as const),
        })),
      );
    },
    async requestAccess(syntheticPath) {
      const handle = await handleFor(syntheticPath);
      if (!handle || typeof handle.requestPermission !== 'function') return false;
      try {
        return (await handle.requestPermission(READ_WRITE)) === 'granted';
      } catch {
        return false;
      }
    },
  };
}
