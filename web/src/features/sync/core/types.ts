// Records shared by the sync engine's modules.

export type { FileEntry } from '../../../platform/hostBridge';

export interface IndexEntry {
  name: string;
  size: number;
  hash: string;
  updatedAt: string;
  seenAt?: string;
  deleted?: boolean;
  deletedAt?: string;
  autoDeleted?: boolean;
  revivedAt?: string;
  retentionResolved?: boolean;
  expiresAt?: string | null;
}

export type FolderIndex = Map<string, IndexEntry>;

export interface ManifestEntry {
  id: string;
  name: string;
  size: number;
  hash: string;
  updatedAt: string;
  deleted: boolean;
  revivedAt?: string;
  deletedAt?: string;
}

export type Manifest = ManifestEntry[];

export interface PeerHealth {
  lastManifestAt?: string;
  lastManifestDigest?: string;
  lastTransferAt?: string;
}

export type SyncMode = 'send_receive' | 'send_only' | 'receive_only';

export interface FolderBinding {
  folderId: number;
  localPath?: string | null;
  mode?: SyncMode | '' | null;
  autoDeleteSeconds?: number | null;
  trashRetentionDays?: number | null;
}

export type FileStatus = 'synced' | 'pending' | 'uploading' | 'downloading' | 'conflict';

export interface FileState {
  id: string;
  name: string;
  size: number;
  status: FileStatus;
  progress?: number;
  updatedAt: string;
  expiresAt?: string;
}

export interface Logger {
  debug(...args: unknown[]): void;
  info(...args: unknown[]): void;
  warn(...args: unknown[]): void;
  error(...args: unknown[]): void;
}

export interface KvStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
  remove(key: string): void;
}

export type TimerHandle = unknown;

/** Clock and timers, injected so tests run on fake time. */
export interface Clock {
  now(): number;
  setTimeout(fn: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
  setInterval(fn: () => void, ms: number): TimerHandle;
  clearInterval(handle: TimerHandle): void;
}

export const systemClock: Clock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
};

export const consoleLogger: Logger = {
  debug: (...a) => console.debug(...a),
  info: (...a) => console.info(...a),
  warn: (...a) => console.warn(...a),
  error: (...a) => console.error(...a),
};
