// What transfers work with (the folders, the index, the manifests, the rows and
// the peer links) and the figures that pace them.
import type { FolderBindings } from '../../core/folderBindings';
import type { FolderRows } from '../../core/folderRows';
import type { FolderScanner } from '../../core/folderScanner';
import type { IndexStore } from '../../core/indexStore';
import type { LocalManifests } from '../../core/localManifests';
import type { OwnDataPaths } from '../../core/ownDataPaths';
import type { PeerManifests } from '../../core/peerManifests';
import type { SyncFs } from '../../core/syncFs';
import type { Clock, Logger, Manifest } from '../../core/types';
import type { ChannelMessage } from '../../link/messages';
import type { PartialFiles } from '../partialFiles';

// Chosen by measurement (transfer.bench.ts: a channel of 3.5 ms one way at
// 30 MiB/s, bridge calls of 1-2 ms, four at once). A 64 MiB file with 1, 4,
// 8 and 16 requests in flight: 4.4, 17.6, 29.3 and 29.4 MiB/s; at 10 ms one
// way 8 fall to 17.5 MiB/s while 16 keep 29.0. Small files are bound by the
// time each spends on its way through both pages, the channel and the disk,
// so many run at once: between two real programs, 10,000 files of 4 KiB with
// 32, 64 and 128 at once took 13.5-22.9, 15.5-16.1 and 12.0-14.5 s (a loaded
// machine; two runs each), and 256 beat 128 in each of three pairs of runs
// back to back (8.8 / 10.1, 12.3 / 13.4 and 16.8 / 18.9 s) as the load rose.
/** Downloads running at once per peer and folder. */
export const SLOTS_PER_FOLDER = 256;
/** Requests in flight per download; each is an ordinary request_chunk. */
export const CHUNKS_IN_FLIGHT = 16;
/** Requests in flight per peer and folder over all its downloads, so many large files do not queue hundreds of chunks at the peer. */
export const CHUNKS_PER_FOLDER = 64;
/**
 * Positioned writes of one download under way at once (after its first chunk,
 * which sizes the file). One at a time keeps up in the benchmark's model, but
 * through the page a 64 KiB write takes about 2 ms, near the channel's own
 * pace, and several at once run twice as fast: a few leave room.
 */
export const WRITES_AT_ONCE = 4;
export const STALL_MS = 20_000;
export const HASH_RETRY_DELAY_MS = 2_000;
export const MAX_HASH_ATTEMPTS = 3;
/** Rows and the manifest after transfers wait for this much quiet, at most the second figure. */
export const ANNOUNCE_QUIET_MS = 200;
export const ANNOUNCE_MAX_WAIT_MS = 1_000;

/** The peer links as transfers use them. */
export interface TransferLinks {
  /** True when the message was handed to the peer's open channel. */
  send(peerId: string, msg: ChannelMessage): boolean;
  sendManifest(peerId: string, folderId: number, manifest: Manifest): boolean;
  isOpen(peerId: string): boolean;
  /** Whether the peer's hello listed the capability. */
  hasCap(peerId: string, cap: string): boolean;
  /** The largest message the peer's channel takes. */
  maxMessageBytes?(peerId: string): number;
}

/**
 * What a transfer works with: the folders' bindings, index and scanner, the
 * local and the peers' manifests, the rows shown to the page and the links.
 */
export interface TransferDeps {
  fs: SyncFs;
  logger: Logger;
  clock: Clock;
  links: TransferLinks;
  bindings: Pick<FolderBindings, 'get' | 'localPathOf' | 'maySend' | 'mayReceive'>;
  store: Pick<IndexStore, 'load' | 'recordDownloadedFile' | 'recordPeerHealth'> & Partial<Pick<IndexStore, 'isHydrated'>>;
  /** Paths are held out of scans while written into place; the change event a commit causes is our own. */
  scanner: Pick<FolderScanner, 'invalidate' | 'holdPath' | 'holdsPath' | 'releasePath' | 'expectEcho'>;
  local: Pick<LocalManifests, 'forBinding' | 'isTrusted' | 'noteCommitted'>;
  peerManifests: Pick<PeerManifests, 'get'>;
  rows: Pick<FolderRows, 'status' | 'setStatus' | 'refresh'>;
  /** The record of partial files written, so leftovers can be found after a restart. */
  partials?: PartialFiles;
  /** Told when a local version no peer holds is replaced and kept in the folder's trash, at `trashPath`. */
  onVersionKept?: (localPath: string, path: string, trashPath: string) => void;
  /** The program's own folders inside a bound folder: nothing is pulled into them. */
  ownData?: Pick<OwnDataPaths, 'covers'>;
  /** Downloads at once per peer and folder; SLOTS_PER_FOLDER unless given. */
  slotsPerFolder?: number;
  /** Requests in flight per download; CHUNKS_IN_FLIGHT unless given. */
  chunksInFlight?: number;
}
