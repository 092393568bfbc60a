// A folder's listing merged into its index: deletions inferred only for files
// live before the listing and gone from it, edits dated, old copies found again
// told from edits; the local manifest served to peers comes out.
import { IndexStore, deletionTime, isLive, isTombstone } from './indexStore';
import { isInternalPath } from './internalPaths';
import { indexEntryToManifest } from './manifestView';
import { isoAt, parseTime } from './time';
import { seenAfter, supersededBy } from './versionHistory';
import type { FileEntry, FolderIndex, IndexEntry, Manifest, ManifestEntry } from './types';

/** U+FFFD, what a name's bytes that are not UTF-8 once turned into. */
const REPLACED = '\uFFFD';

/**
 * A file whose content the live entry already superseded, written no later
 * than this device first held the entry (both times on this device's clock),
 * is an old copy found again, not an edit: a user's edit bears a time after
 * the version it edits.
 */
function isStaleCopy(prev: IndexEntry | undefined, f: FileEntry): boolean {
  if (!prev || !supersededBy(prev, f.hash)) return false;
  const own = parseTime(f.updatedAt);
  const held = parseTime(prev.seenAt);
  return own !== null && held !== null && own <= held;
}

/**
 * The time an edit found at start was made: the file's own time, when it is
 * neither in the future nor before what the index knew of the version (or
 * the deletion) it replaced; null when it is not plausible (then the time it
 * was found stands).
 */
function offlineEditTime(prev: IndexEntry, own: string, now: number): string | null {
  const t = parseTime(own);
  if (t === null || t > now) return null;
  const known = Math.max(parseTime(prev.updatedAt) ?? 0, parseTime(prev.revivedAt) ?? 0, parseTime(prev.seenAt) ?? 0, parseTime(prev.deletedAt) ?? 0);
  return t >= known ? isoAt(t) : null;
}

export interface ListingJudgement {
  /** Live files missing from the listing that still answer (or were held): kept, not deleted. */
  stillThere: Set<string>;
  /** The index entries as they were when the listing was asked for. */
  before?: FolderIndex;
  /** The first listing since the program started, or since the folder could not be listed or seen. */
  foundAtStart: boolean;
  nowMs: number;
  /** Paths our own writes may have put outside the folder (it went away as they landed): missing, they were never held here. */
  landedElsewhere?: Set<string>;
}

/**
 * `before`: entries changed since keep what the index says; only a file live
 * then and missing from the listing becomes a deletion. `foundAtStart`: an
 * edit in it was made while the program could not see it, and is dated by its
 * own time where that is plausible, not by when it was found.
 */
export function mergeListing(store: IndexStore, folder: string, files: FileEntry[], judged: ListingJudgement): Manifest {
  const { stillThere, before, foundAtStart, nowMs } = judged;
  const now = isoAt(nowMs);
  const index = store.load(folder);
  if (before) {
    for (const [id, e] of index) if (before.get(id) !== e) stillThere.add(id);
    files = files.filter((f) => !stillThere.has(f.id) || !index.has(f.id));
  }
  let changed = false;
  // Entries changed in place, for the save (set and removed ones it knows).
  const touched: string[] = [];
  const listed = new Set(files.map((f) => f.id));
  // Old copies found again: the index keeps the newer version, which is
  // fetched again from peers; the copy goes to the trash when replaced.
  const stale = new Set<string>();
  for (const [id, e] of index) {
    if (listed.has(id)) continue;
    if (isLive(e) && !stillThere.has(id) && judged.landedElsewhere?.has(id)) {
      // Written while the folder was going away, into what was left at its
      // path: forgotten, never a deletion; the version is pulled again.
      index.delete(id);
      changed = true;
    } else if (isInternalPath(id, e.name) || (isLive(e) && !stillThere.has(id) && id.includes(REPLACED))) {
      // A name with U+FFFD in it may be one whose bytes were not UTF-8: an
      // older listing gave it so, today's leaves it out. Forgotten, never a
      // deletion: no command ever reached the file by that name.
      index.delete(id);
      changed = true;
    } else if (isLive(e) && !stillThere.has(id)) {
      e.deleted = true;
      e.deletedAt = now;
      e.seen ??= [];
      if (e.revivedAt) e.deletedRevivedAt = e.revivedAt;
      delete e.revivedAt;
      touched.push(id);
      changed = true;
    }
  }
  for (const f of files) {
    const prev = index.get(f.id);
    if (prev && isLive(prev) && prev.hash === f.hash) continue;
    if (isStaleCopy(prev, f)) {
      stale.add(f.id);
      continue;
    }
    const revived = prev !== undefined && (!isLive(prev) || prev.hash !== f.hash);
    let updatedAt = f.updatedAt;
    if (revived) {
      const prevTime = parseTime(deletionTime(prev!));
      const ownTime = parseTime(f.updatedAt);
      if (prevTime !== null && (ownTime === null || prevTime >= ownTime)) updatedAt = now;
    }
    const next: IndexEntry = { name: f.name, size: f.size, hash: f.hash, updatedAt, seenAt: prev && isLive(prev) && prev.seenAt ? prev.seenAt : now, seen: seenAfter(prev, f.hash) };
    if (prev && isLive(prev) && prev.retentionResolved) {
      next.retentionResolved = true;
      next.expiresAt = prev.expiresAt ?? null;
    }
    if (revived) {
      // New content (an edit, or a version never held here written over a
      // deletion) is no file come back: a deletion that covers it was made
      // after it, whatever the clocks say. A version held before may be one
      // put back, and then the times decide.
      const edit = isLive(prev!) || (prev!.hash !== f.hash && !prev!.seen?.includes(f.hash));
      next.revivedAt = (foundAtStart && edit && offlineEditTime(prev!, f.updatedAt, nowMs)) || now;
      if (edit) next.revivedByEdit = true;
    } else if (prev?.revivedAt) {
      next.revivedAt = prev.revivedAt;
      if (prev.revivedByEdit) next.revivedByEdit = true;
    }
    index.set(f.id, next);
    changed = true;
  }
  if (changed) store.save(folder, index, touched);
  const manifest: Manifest = [];
  for (const f of files) {
    const e = index.get(f.id)!;
    if (stale.has(f.id)) {
      // Served as what it is: an older version with its own time and its
      // own past (what the history lists before it), which the newer one
      // came after. The versions after it are no past of it: a peer holding
      // it takes in what it is told came before it.
      const past = e.seen ?? [];
      manifest.push({ id: f.id, name: f.name, size: f.size, hash: f.hash, updatedAt: f.updatedAt, deleted: false, seen: past.slice(0, Math.max(0, past.indexOf(f.hash))) });
      continue;
    }
    const m: ManifestEntry = { id: f.id, name: f.name, size: f.size, hash: f.hash, updatedAt: e.updatedAt, deleted: false };
    if (e.revivedAt) m.revivedAt = e.revivedAt;
    if (e.revivedAt && e.revivedByEdit) m.revivedByEdit = true;
    if (Array.isArray(e.seen)) m.seen = e.seen;
    manifest.push(m);
  }
  for (const [id, e] of index) {
    if (listed.has(id) || e.autoDeleted === true || isInternalPath(id, e.name)) continue;
    // Entries kept live because the file still answered are served as before.
    if (isTombstone(e) || stillThere.has(id)) manifest.push(indexEntryToManifest(id, e));
  }
  return manifest;

}
