// What the transfer manager's parts share: the dependencies, the maps that
// follow every download, and the steps one part asks of another.
import type { FailedDownload } from '../../core/pullRules';
import type { FileStatus, Manifest, ManifestEntry } from '../../core/types';
import type { FolderTrust } from '../folderTrust';
import type { DownloadMeta, Flight, PullCursor } from './downloadState';
import type { TransferDeps } from './transferDeps';

export interface TransferContext {
  readonly deps: TransferDeps;
  /** Downloads are written into partial files and put in place when verified. */
  readonly useTemp: boolean;
  readonly trust: FolderTrust;
  readonly active: Set<string>;
  /** `active` by peer and folder. */
  readonly running: Map<string, Set<string>>;
  readonly offsets: Map<string, number>;
  readonly meta: Map<string, DownloadMeta>;
  readonly retries: Map<string, number>;
  /** Each running download's stall deadline, the earliest first. */
  readonly stallDeadlines: Map<string, number>;
  readonly failedDownloads: Map<string, FailedDownload>;
  readonly pausedWarned: Set<string>;
  /** The requests and writes of each running download. */
  readonly flights: Map<string, Flight>;
  /** Downloads whose copy into place started and has not completed, with the hash their target was left with (null: not known). */
  readonly halfCopied: Map<string, string | null>;
  readonly cursors: Map<string, PullCursor>;
  /** Per local file, the one download writing it: two peers' versions must not share a partial file. */
  readonly writers: Map<string, string>;
  readonly writing: Map<string, string>;
  /** Per local file, the removals under way there (its partial file's, or a peer's deletion of the file): no download starts until they end. */
  readonly discarding: Map<string, number>;
  /**
   * Per local file, chunk writes on their way to the disk, and the peer and
   * folder pairs whose download of it waits for them: a write of a download
   * given up meanwhile would land in the partial file of the next one.
   */
  readonly landing: Map<string, { writes: number; waiting: Set<string> }>;
  /** Downloads being put in place: released meanwhile (their channel closed), they are still no abandoned ones. */
  readonly committing: Set<string>;
  /** The download writing each target, by its name in lower case. */
  readonly caseWriters: Map<string, string>;

  localPathOf(peerId: string, folderId: number): string | undefined;
  setRow(peerId: string, folderId: number, path: string, status: FileStatus, progress?: number): void;
  rowStatus(peerId: string, folderId: number, path: string): FileStatus | undefined;
  scheduleDownloads(peerId: string, folderId: number, peerManifest: Manifest, localManifest: Manifest): void;
  nameTaken(peerId: string, folderId: number, localPath: string, path: string, local: Map<string, ManifestEntry>, localManifest: Manifest, peerManifest: Manifest): boolean;
  noteLocalChange(localPath: string, path: string): void;
  release(key: string): void;
  notePaused(localPath: string, folderId: number, path: string): void;
  startDownload(peerId: string, folderId: number, path: string): Promise<void>;
  armStall(peerId: string, folderId: number, path: string): void;
  stopStall(key: string): void;
  expectFolderEchoes(localPath: string, path: string): void;
  markFailed(key: string, m: { hash: string; updatedAt: string }): void;
  discardPart(localPath: string, partPath: string): Promise<void>;
  dropAbandoned(peerId: string, folderId: number, peerManifest: Manifest, localPath: string | undefined): void;
  dropDeletedHalfCopies(peerId: string, folderId: number, peerManifest: Manifest): void;
  forgetHalfCopies(localPath: string, path: string): void;
  copyIntoPlace(localPath: string, partPath: string, path: string, size: number, copy: { touched: boolean }, first?: string | null): Promise<boolean>;
  firstSlice(localPath: string, partPath: string): Promise<string | null>;
  noteHalfCopy(key: string, localPath: string, path: string, touched: boolean, base: string | null): Promise<void>;
  keepUnknownHalfCopy(localPath: string, path: string): Promise<boolean>;
  halfCopyUntouched(localPath: string, path: string, left: string | null | undefined): Promise<boolean>;
  canPlace(key: string): boolean;
  commitDownload(peerId: string, folderId: number, path: string, whole?: Uint8Array): Promise<void>;
  keepLocalEdit(peerId: string, folderId: number, path: string, localPath: string, meta: DownloadMeta, partWritten: boolean): Promise<void>;
  giveUpChecked(peerId: string, folderId: number, localPath: string, key: string, meta: DownloadMeta): Promise<void>;
  giveUpForNow(peerId: string, folderId: number, localPath: string, key: string, meta: DownloadMeta, partPath: string | null): Promise<void>;
  recordCommitted(peerId: string, folderId: number, path: string, localPath: string, meta: DownloadMeta): void;
  keepUnsharedVersion(localPath: string, path: string, meta: DownloadMeta): Promise<boolean>;
  noteKept(localPath: string, path: string, trashPath: string): void;
  onHashMismatch(peerId: string, folderId: number, path: string, computed: string, meta: DownloadMeta): Promise<void>;
  abortDownload(peerId: string, folderId: number, path: string, tried?: { hash: string; updatedAt: string }): Promise<void>;
  cleanup(key: string): void;
  dropCursors(peerId: string): void;
  advance(peerId: string, folderId: number, rescan?: boolean): Promise<void>;
}
