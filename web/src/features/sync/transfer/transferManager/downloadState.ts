// What is known of each download: the version pulled, its requests and writes
// in flight, and how far scheduling got through a pair of manifests.
import type { IndexEntry, Manifest, ManifestEntry } from '../../core/types';
import { supersededBy } from '../../core/versionHistory';
import { CHUNK_SIZE } from '../../link/messages';
import type { ChunkBody } from '../chunkIo';

export interface DownloadMeta {
  hash: string;
  size: number;
  updatedAt: string;
  revivedAt?: string;
  revivedByEdit?: boolean;
  /** The versions the peer's device had seen at this path before this one. */
  ancestors: string[];
  name: string;
  /** Hash and size of the local file when the pull was decided; null: there was none. */
  baseHash: string | null;
  baseSize: number;
}

/**
 * Whether the local version a download replaces may be held by no other
 * device: one the incoming version was not made from (a concurrent edit, or
 * a peer that says nothing of what it saw), or an old copy found again where
 * the index (`known`) holds a version that superseded it. Sync never
 * destroys such a version, whatever the folder's trash setting.
 */
export function replacesUnshared(meta: DownloadMeta, known: IndexEntry | undefined): boolean {
  const local = meta.baseHash;
  // Losing an empty file loses nothing.
  if (local === null || local === meta.hash || meta.baseSize === 0) return false;
  return !meta.ancestors.includes(local) || supersededBy(known, local);
}

export const keyOf = (peerId: string, folderId: number, path: string) => `${peerId}:${folderId}:${path}`;

/** The parts of a download's key (a path may hold ':' itself). */
export function splitKey(key: string): { peerId: string; folderId: number; path: string } {
  const [peerId, folderId] = key.split(':', 2);
  return { peerId, folderId: Number(folderId), path: key.slice(peerId.length + folderId.length + 2) };
}

/** The requests and writes of one running download. */
export interface Flight {
  /** The version being pulled. */
  hash: string;
  size: number;
  /** Where the next request for new ground begins (bytes); an empty file still travels as one request, at 0. */
  next: number;
  /** Requests asked for and not answered yet, offset -> bytes asked: only these answers are taken. */
  outstanding: Map<number, number>;
  /** What a short answer left of its request, offset -> bytes: asked for again before new ground. */
  gaps: Map<number, number>;
  /** Answers taken and waiting for a write. */
  waiting: Map<number, ChunkBody>;
  writing: number;
  /** Pieces written beyond the run from the start, offset -> end. */
  written: Map<number, number>;
  /** Bytes written from the start without a gap: where a resumed download continues. */
  contiguous: number;
  /** The file is new: its first chunk is written alone, as that write makes and sizes it. */
  firstPending: boolean;
}

/** Requests a flight still has to send. */
export function requestsLeft(flight: Flight): number {
  return flight.gaps.size + Math.max(0, Math.ceil((Math.max(flight.size, 1) - flight.next) / CHUNK_SIZE));
}

/** How far scheduling got through one peer manifest against one local manifest. */
export interface PullCursor {
  peer: Manifest;
  local: Manifest;
  localPath: string | undefined;
  /** The next entry not looked at yet. */
  next: number;
  /** Entries behind the cursor still worth pulling (waiting for a slot or held back). */
  again: Map<string, ManifestEntry>;
  /** Entries behind the cursor with a download running: looked at again once it ends. */
  parked: Map<string, ManifestEntry>;
}
