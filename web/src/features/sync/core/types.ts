// Records shared by the sync engine's modules.

export type { FileEntry, FileState, FileStatus } from '../../../platform/hostBridge';
export type { Clock, TimerHandle } from '../../../shared/lib/clock';
export { systemClock } from '../../../shared/lib/clock';
export type { Logger } from '../../../shared/lib/logger';
export { consoleLogger } from '../../../shared/lib/logger';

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
  /** Hashes of earlier versions this device held or knows a deletion covered at this path (newest last). */
  seen?: string[];
  /** `revivedAt` marks new content here (an edit, or a version never held here written over a deletion), not a file come back. */
  revivedByEdit?: boolean;
  /** On a tombstone: the `revivedAt` of the version it deleted. That same revival heard again from a peer is no file come back. */
  deletedRevivedAt?: string;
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
  /** To peers that can read it: the earlier versions at this path the entry's device had seen (on a tombstone: what the deletion covers). */
  seen?: string[];
  /** On a live entry, to peers that can read it: `revivedAt` comes from an edit, not a file come back. */
  revivedByEdit?: boolean;
  /** On a tombstone, to peers that can read it: the `revivedAt` of the version the deletion removed. */
  deletedRevivedAt?: string;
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

export interface KvStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
  remove(key: string): void;
}

