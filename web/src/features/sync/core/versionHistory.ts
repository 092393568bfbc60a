import { parseTime } from './time';
import type { IndexEntry, ManifestEntry } from './types';

/** How many earlier versions of a path are remembered. */
export const MAX_SEEN = 8;

/** `list` with `hashes` added as the newest (each once, the oldest dropped past the limit). */
export function addSeen(list: string[] | undefined, ...hashes: Array<string | undefined>): string[] {
  const out = (list ?? []).slice();
  for (const h of hashes) {
    if (!h) continue;
    const at = out.indexOf(h);
    if (at >= 0) out.splice(at, 1);
    out.push(h);
  }
  return out.length > MAX_SEEN ? out.slice(out.length - MAX_SEEN) : out;
}

/**
 * Whether content `hash` found at a path is a version the live entry `e`
 * there already superseded (a copy come back with an older folder, a drive
 * remounted over a mount point that took the newer one meanwhile), not an
 * edit over it.
 */
export function supersededBy(e: IndexEntry | undefined, hash: string): boolean {
  return !!e && e.deleted !== true && e.autoDeleted !== true && e.hash !== hash && Array.isArray(e.seen) && e.seen.includes(hash);
}

/** The versions an entry that replaces `prev` with content `hash` has seen before it. */
export function seenAfter(prev: IndexEntry | undefined, hash: string): string[] {
  if (!prev) return [];
  return addSeen(prev.seen, prev.hash).filter((h) => h !== hash);
}

/**
 * The history of version `hash` held here, with what a peer holding the same
 * version says came before it. The versions only the peer names go first, so
 * they are the first dropped past the limit: a full list takes none, and two
 * devices' lists settle instead of trading hashes back and forth. Undefined
 * when nothing changes.
 */
export function historyWithPeers(held: string[] | undefined, hash: string, told: readonly unknown[]): string[] | undefined {
  const known = held ?? [];
  // Checked before anything is copied: a peer's manifest is walked whole, and mostly tells nothing new.
  if (known.length >= MAX_SEEN || told.every((h) => typeof h !== 'string' || h === hash || known.includes(h))) return undefined;
  const fresh = told.slice(-MAX_SEEN).filter((h, i, all): h is string => typeof h === 'string' && h !== hash && !known.includes(h) && all.indexOf(h) === i);
  return fresh.length === 0 ? undefined : [...fresh, ...known].slice(-MAX_SEEN);
}

/** Whether the device that sent tombstone `r` had seen the version `hash` of the file. */
export function deletionCovers(r: ManifestEntry, hash: string): boolean {
  return r.hash === hash || (Array.isArray(r.seen) && r.seen.includes(hash));
}

/** A peer's `seen` list as far as it can be trusted: text hashes, at most MAX_SEEN of them. */
export function peerSeen(e: ManifestEntry): string[] {
  return Array.isArray(e.seen) ? e.seen.slice(-MAX_SEEN).filter((h): h is string => typeof h === 'string') : [];
}

/** Whether tombstone `tomb` deleted the revival that live record `live` of the same content holds. */
export function deletesRevival(tomb: { hash: string; deleted?: boolean; autoDeleted?: boolean; deletedRevivedAt?: string }, live: { hash: string; deleted?: boolean; revivedAt?: string; revivedByEdit?: boolean }): boolean {
  if (tomb.deleted !== true || tomb.autoDeleted === true || live.deleted === true || tomb.hash !== live.hash || !live.revivedAt) return false;
  return live.revivedByEdit === true || live.revivedAt === tomb.deletedRevivedAt;
}

/** The latest moment an entry records, used to pick the newer of two copies. */
function entryTime(e: IndexEntry): number {
  let t = -Infinity;
  for (const s of [e.updatedAt, e.deletedAt, e.revivedAt]) {
    const ms = parseTime(s);
    if (ms !== null && ms > t) t = ms;
  }
  return t;
}

/**
 * Whether record `a` of a path is newer than `b`: a version whose history
 * holds the other's came after it, whatever the clocks say; otherwise the
 * later time wins.
 */
export function recordSupersedes(a: IndexEntry, b: IndexEntry): boolean {
  if (a.hash !== b.hash) {
    const aAfter = Array.isArray(a.seen) && a.seen.includes(b.hash);
    const bAfter = Array.isArray(b.seen) && b.seen.includes(a.hash);
    if (aAfter !== bAfter) return aAfter;
  } else {
    // A deletion of the very revival the other record holds (or of the edit
    // that made its content) came after it, however the two clocks date them.
    const aDeletesB = deletesRevival(a, b);
    const bDeletesA = deletesRevival(b, a);
    if (aDeletesB !== bDeletesA) return aDeletesB;
  }
  return entryTime(a) > entryTime(b);
}
