// What the page needs from whatever hosts it (desktop shell, browser, mobile
// shell, headless host service). Types only: the page's composition root picks
// one implementation at start and hands it to whatever needs it.
import type { Disposer } from '../shared/lib/subscription';

export type { Disposer };

/** One file of a folder listing. */
export interface FileEntry {
  /** Path relative to the sync folder, "/"-separated. */
  id: string;
  name: string;
  size: number;
  /** Last-write time, ISO-8601 in UTC. */
  updatedAt: string;
  /** SHA-256 of the content, 64 lowercase hex digits. */
  hash: string;
}

/** How one file of a folder stands against a peer. */
export type FileStatus = 'synced' | 'pending' | 'uploading' | 'downloading' | 'conflict';

/** One row of a folder's file list, as the sync engine (or the headless host) reports it. */
export interface FileState {
  id: string;
  name: string;
  size: number;
  status: FileStatus;
  progress?: number;
  updatedAt: string;
  expiresAt?: string;
}

export interface ChunkRequest {
  folderPath: string;
  relativePath: string;
  offset: number;
  size: number;
}

export interface ChunkWrite {
  folderPath: string;
  relativePath: string;
  offset: number;
  base64Data: string;
  /** The file's final length in bytes. */
  totalSize: number;
}

/** A chunk write carrying raw bytes (hosts with a byte path skip Base64). */
export interface ChunkBytesWrite {
  folderPath: string;
  relativePath: string;
  offset: number;
  data: Uint8Array;
  /** The file's final length in bytes. */
  totalSize: number;
}

/**
 * A downloaded file put in place in one host call: its content (the bytes
 * given, or its partial file as written) must have `hash`, and the target must
 * still hold `expected` (a file of that hash, or nothing for null); then the
 * partial file is renamed over the target.
 */
export interface FilePlacement {
  folderPath: string;
  relativePath: string;
  partPath: string;
  hash: string;
  expected: string | null;
  /** The whole content, written to the partial file first; absent: the partial file is complete. */
  data?: Uint8Array;
  /**
   * Where the version replaced goes instead of being deleted (a path in the
   * same folder where nothing is); the call fails, the version back at its
   * path, when it cannot go there.
   */
  keepAs?: string;
}

/** Placed; or not, because the content is not of the version (with its hash) or the target changed. */
export type PlacementResult = { placed: true } | { placed: false; reason: 'hash'; computed: string } | { placed: false; reason: 'changed' };

export interface FileReference {
  folderPath: string;
  relativePath: string;
}

export interface RenameRequest {
  folderPath: string;
  fromRelativePath: string;
  toRelativePath: string;
  /** A file at the target stays and the answer is false (by default it is replaced). */
  noReplace?: boolean;
}

export interface FolderReference {
  folderPath: string;
}

export interface FolderChange {
  folderPath: string;
  /** Desktop and headless host only. */
  eventType?: string;
  /** Desktop and headless host only: the changed entry's name. */
  filename?: string;
}

export interface GetFilesOptions {
  includeTrash?: boolean;
}

export type DragDropType = 'enter' | 'over' | 'drop' | 'leave';

export interface DragDropPosition {
  x: number;
  y: number;
}

export interface DragDropEvent {
  type: DragDropType;
  /** Native paths on the desktop ("enter" and "drop"); an empty list elsewhere. */
  paths?: string[];
  /** CSS pixels of the page; absent for "leave". */
  position?: DragDropPosition;
  /** Browser and headless host, "drop" only. */
  files?: File[];
}

export interface ContextMenuDrop {
  folderId: number;
  count: number;
  failed: number;
}

export interface MenuFolder {
  id: number;
  label: string;
  local_path: string;
}

export interface MenuDevice {
  id: string;
  name: string;
  folders: MenuFolder[];
}

export type RemoteInputEventType =
  | 'mousemove'
  | 'mousedown'
  | 'mouseup'
  | 'dblclick'
  | 'wheel'
  | 'keydown'
  | 'keyup'
  | 'set_bitrate';

/** One remote input message, its kind in `event_type`. */
export interface RemoteInputRecord {
  event_type: RemoteInputEventType | string;
  x?: number;
  y?: number;
  button?: string;
  key?: string;
  code?: string;
  posX?: number;
  posY?: number;
  bitrate?: number;
  quality?: string;
}

/** One installer download: its address, the SHA-256 digest it must have, and the name to store it under. */
export interface UpdateDownload {
  url: string;
  sha256: string | null;
  fileName: string;
}

/** Bytes of an installer received so far; `total` is 0 when the server announced no length. */
/** Installed (the program then restarts into the new version by itself), or handed to the desktop's software installer. */
export type UpdateInstallResult = 'restarting' | 'handed-over';

export interface UpdateProgress {
  downloaded: number;
  total: number;
}

export interface CopyFilesRequest {
  targetFolder: string;
  sources: string[];
  /** Make the target when it is missing: a folder given its path just now. A sync folder that is missing is otherwise refused, never made. */
  createMissing?: boolean;
}


export type HostPlatform = 'windows' | 'macos' | 'linux' | 'web' | 'mobile' | 'linux-server';

export interface HostBridge {
  readonly isDesktop: boolean;
  readonly platform: HostPlatform;

  // Window
  minimize(): void;
  toggleMaximize(): void;
  close(): void;
  showWindow?(): void;
  setKeepInTaskbar?(enabled: boolean): Promise<void>;
  setBadgeCount?(count: number): Promise<void>;
  onWindowFocused?(callback: () => void): Disposer;

  // Files inside sync folders
  pickFolder(): Promise<string | null>;
  getFiles(folderPath: string, options?: GetFilesOptions): Promise<FileEntry[]>;
  readFileChunk(request: ChunkRequest): Promise<string | null>;
  writeFileChunk(request: ChunkWrite): Promise<boolean>;
  /** Same as readFileChunk/writeFileChunk without Base64; absent when the host has no byte path. */
  readFileChunkBytes?(request: ChunkRequest): Promise<Uint8Array | null>;
  writeFileChunkBytes?(request: ChunkBytesWrite): Promise<boolean>;
  /** Present beside the byte methods. */
  placeFile?(request: FilePlacement): Promise<PlacementResult>;
  deleteFile(file: FileReference): Promise<boolean>;
  hashFile?(file: FileReference): Promise<string | null>;
  renameFile?(request: RenameRequest): Promise<boolean>;
  /** `createMissing: false`: a folder that is missing is not made (its files are known: it is away, not new). */
  watchFolder(folder: FolderReference & { createMissing?: boolean }): void;
  unwatchFolder(folder: FolderReference): void;
  onFolderChange(callback: (change: FolderChange) => void): Disposer;
  openFolder(folderPath: string): Promise<void>;
  getDefaultSyncPath(peerName: string): Promise<string>;
  copyFilesToFolder(request: CopyFilesRequest): Promise<number>;
  /**
   * The program's own folders (settings, page storage, caches) inside a folder, relative and
   * "/"-separated ("" when the folder itself lies inside one): never synced. Absent where the
   * host keeps its own files elsewhere.
   */
  ownDataPaths?(folderPath: string): Promise<string[]>;
  openFile?(file: FileReference): Promise<void>;
  showInFolder?(file: FileReference): Promise<void>;
  onDragDrop(callback: (event: DragDropEvent) => void): Disposer;

  // Start-up and the send-to menu
  isRunOnStartup(): Promise<boolean>;
  setRunOnStartup(enabled: boolean): Promise<void>;
  registerContextMenu(devices: MenuDevice[]): Promise<void>;
  unregisterContextMenu(): Promise<void>;
  onContextMenuDrop(callback: (drop: ContextMenuDrop) => void): Disposer;

  // Input, clipboard, screen
  simulateInput?(input: RemoteInputRecord): Promise<void>;
  writeClipboard?(text: string): Promise<void>;
  readClipboard?(): Promise<string>;
  captureScreen?(): Promise<string>;
  restorePreScreenshotWindow?(): Promise<void>;
  /** Records how the window stands (shown, minimized, hidden) when a remote-control request comes, before it is brought forward. */
  rememberPreRemoteWindow?(): Promise<void>;
  /** Puts the window back as the last remote-control request found it. */
  restorePreRemoteWindow?(): Promise<void>;
  /** The device controlling this screen, named by the tray while a session runs; null after it. */
  setRemoteController?(name: string | null): Promise<void>;
  /** The tray's "End remote session". */
  onEndRemoteSession?(callback: () => void): Disposer;
  captureScreenJpeg?(): Promise<string>;
  startScreenStream?(): Promise<void>;
  stopScreenStream?(): Promise<void>;
  registerScreenshotHotkey?(hotkey: string): Promise<void>;
  unregisterScreenshotHotkey?(): Promise<void>;
  enableKeyboardCapture?(): Promise<void>;
  disableKeyboardCapture?(): Promise<void>;
  onScreenshotHotkey?(callback: () => void): Disposer;
  /** Address of the native screen-frame endpoint for frames newer than `after`. */
  frameUrl?(after: number | bigint | string): string;

  // The device key file that keeps the identity when page storage is lost
  /** Hands over a secret; answers the one the key file keeps (the first it was ever given). */
  getOrCreateDeviceKey?(seedHex: string): Promise<unknown>;
  overwriteDeviceKey?(seedHex: string): Promise<void>;

  // Updates: download, digest check and installation of the package
  downloadAndInstallUpdate?(request: UpdateDownload): Promise<UpdateInstallResult>;
  onUpdateProgress?(callback: (progress: UpdateProgress) => void): Disposer;
}

/** The key-file part of a bridge, as the identity service uses it. */
export type DeviceKeyFile = Required<Pick<HostBridge, 'getOrCreateDeviceKey' | 'overwriteDeviceKey'>>;
