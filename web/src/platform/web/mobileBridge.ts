// The bridge of mobile browsers and the mobile shell: private folders inside
// the origin-private file system, named by synthetic paths.
import type { HostBridge } from '../hostBridge';
import type { Digest } from './wholeFileHash';
import { findFile } from './fileLookup';
import type { DirectoryHandleLike } from './fsHandles';
import { readMobileFolders, writeMobileFolders, type MobileFolderEntry, type StorageLike } from './mobileFolders';
import { hostWithoutDesktop } from './noopOperations';
import { WebFileOps } from './webFileOps';
import type { BridgeLog, BridgeTimers } from './webHostEnv';
import { MOBILE_FOLDER_PREFIX, isMobileFolderPath, newFolderId, pathSegments } from './webPaths';

export const MOBILE_TEXTS = {
  prefix: '[nuvok] mobile bridge',
  noDefaultPath: 'Default sync paths are unavailable on mobile',
  newFolderLabel: 'Locker',
};

const DOWNLOAD_URL_LIFETIME_MS = 4_000;

export interface DownloadPage {
  createObjectURL(blob: Blob): string;
  revokeObjectURL(url: string): void;
  /** Clicks a download link for the address under that name. */
  clickDownload(url: string, name: string): void;
}

export interface MobileBridgeEnv {
  log: BridgeLog;
  timers: BridgeTimers;
  now(): number;
  randomUUID?: () => string;
  /** The root of the origin-private file system; absent where it is not offered. */
  storageRoot?: () => Promise<DirectoryHandleLike>;
  storage?: StorageLike;
  download?: DownloadPage;
  digest?: Digest;
}

export interface MobileHost {
  bridge: HostBridge;
  folders(): MobileFolderEntry[];
  renameFolder(syntheticPath: string, label: string): void;
  addFilesToFolder(folderPath: string, files: File[]): Promise<number>;
  readFileAsBlob(folderPath: string, relativePath: string): Promise<{ blob: Blob; name: string } | null>;
  downloadFile(folderPath: string, relativePath: string): Promise<boolean>;
}

/** Where a picked or dropped file goes: its path below the picked folder, else its name. */
export function pickedFilePath(file: File): string {
  const relative = (file as File & { webkitRelativePath?: string }).webkitRelativePath ?? '';
  const segments = relative.split('/').filter((s) => s !== '');
  if (segments.length > 1) return segments.slice(1).join('/');
  return segments.length === 1 ? segments[0] : file.name;
}

export function createMobileHost(env: MobileBridgeEnv): MobileHost {
  const text = (what: string) => `${MOBILE_TEXTS.prefix}: ${what}`;

  const folderHandle = async (folderPath: string, create: boolean): Promise<DirectoryHandleLike | null> => {
    if (!isMobileFolderPath(folderPath) || !env.storageRoot) return null;
    const id = pathSegments(folderPath.slice(MOBILE_FOLDER_PREFIX.length));
    if (!id || id.length !== 1) return null;
    try {
      const root = await env.storageRoot();
      return await root.getDirectoryHandle(id[0], { create });
    } catch {
      return null;
    }
  };

  const files = new WebFileOps({
    texts: { prefix: MOBILE_TEXTS.prefix },
    log: env.log,
    timers: env.timers,
    digest: env.digest,
    ownsPath: isMobileFolderPath,
    resolveFolder: folderHandle,
    pruneEmptyFolders: 'try',
  });
  // Moving a handle is not offered here; the sync engine writes files in place.
  const { renameFile: _noRename, ...fileOperations } = files.operations();

  const pickFolder = async (): Promise<string | null> => {
    if (!env.storageRoot) return null;
    try {
      const syntheticPath = MOBILE_FOLDER_PREFIX + newFolderId(env.randomUUID, env.now);
      if (!(await folderHandle(syntheticPath, true))) return null;
      const entries = readMobileFolders(env.storage);
      entries.push({ syntheticPath, label: MOBILE_TEXTS.newFolderLabel, createdAt: env.now() });
      writeMobileFolders(env.storage, entries);
      return syntheticPath;
    } catch (error) {
      env.log.error(text('pickFolder failed'), error);
      return null;
    }
  };

  const readFileAsBlob = async (folderPath: string, relativePath: string) => {
    try {
      const root = await folderHandle(folderPath, false);
      const found = root ? await findFile(root, relativePath, false) : null;
      if (!found) return null;
      const blob = await found.file.getFile();
      const segments = pathSegments(relativePath);
      return { blob: blob as Blob, name: segments ? segments[segments.length - 1] : blob.name };
    } catch (error) {
      env.log.warn(text('readFileAsBlob failed'), error);
      return null;
    }
  };

  const bridge: HostBridge = {
    isDesktop: false,
    platform: 'mobile',
    ...hostWithoutDesktop(MOBILE_TEXTS.noDefaultPath),
    pickFolder,
    ...fileOperations,
    onDragDrop: () => () => {},
  };

  return {
    bridge,
    folders: () => readMobileFolders(env.storage),
    renameFolder(syntheticPath, label) {
      const entries = readMobileFolders(env.storage);
      const entry = entries.find((e) => e.syntheticPath === syntheticPath);
      if (!entry) return;
      entry.label = label;
      try {
        writeMobileFolders(env.storage, entries);
      } catch (error) {
        env.log.warn(text('renameFolder failed'), error);
      }
    },
    async addFilesToFolder(folderPath, picked) {
      const root = await folderHandle(folderPath, true);
      if (!root) return 0;
      let written = 0;
      for (const file of picked) {
        const found = await findFile(root, pickedFilePath(file), true);
        if (!found) {
          env.log.warn(text('addFilesToFolder skipped'), file.name);
          continue;
        }
        try {
          const stream = await found.file.createWritable({ keepExistingData: false });
          await stream.write(file);
          await stream.close();
          written++;
        } catch (error) {
          env.log.warn(text('addFilesToFolder write failed'), error);
        }
      }
      if (written > 0) {
        files.dropListing(folderPath);
        files.watch.reportChange(folderPath, null);
      }
      return written;
    },
    readFileAsBlob,
    async downloadFile(folderPath, relativePath) {
      const found = await readFileAsBlob(folderPath, relativePath);
      if (!found || !env.download) return false;
      const { download } = env;
      const url = download.createObjectURL(found.blob);
      download.clickDownload(url, found.name);
      env.timers.setTimeout(() => download.revokeObjectURL(url), DOWNLOAD_URL_LIFETIME_MS);
      return true;
    },
  };
}
