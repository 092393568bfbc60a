// A folder's scan: its listing judged against the index (trust marker, files that still answer,
// edits dated, case-only renames) into the local manifest. One file because these steps decide
// together whether a file missing from a listing is a deletion that spreads to every device.
import { base64ToUtf8 } from '../../../shared/lib/base64';
import { writeWholeFile } from './fileChunks';
import { normalizeFolderPath } from './folderPaths';
import { IndexStore, deletionTime, isLive, isTombstone } from './indexStore';
import { notePatched } from './manifestIndex';
import { MARKER_NAME, baseName, isInternalPath } from './internalPaths';
import type { SyncFs } from './syncFs';
import { isoAt, parseTime } from './time';
import { markerText, nonEmptyText, parseMarker } from './trustMarker';
import { seenAfter, supersededBy } from './versionHistory';
import type { Clock, FileEntry, FolderIndex, IndexEntry, Logger, Manifest, ManifestEntry } from './types';

export type TrustState = 'ok' | 'missing';
/**
 * The share of the index's live files that must be found as recorded (same
 * size and hash) before an unmarked folder is taken for the one the index
 * describes and its marker is written again.
 */
export const RESTORE_EVIDENCE_SHARE = 0.5;
const MARKER_READ = 65_536;
const utf8 = new TextDecoder();
/** U+FFFD, what a name's bytes that are not UTF-8 once turned into. */
const REPLACED = '\uFFFD';

/** A second report of a commit's change this soon after the first is the same echo. */
export const ECHO_REPEAT_MS = 2_000;

export interface FolderScannerDeps {
  fs: SyncFs;
  store: IndexStore;
  logger: Logger;
  clock: Clock;
}

export function indexEntryToManifest(id: string, e: IndexEntry): ManifestEntry {
  if (e.deleted === true) {
    const out: ManifestEntry = { id, name: e.name, size: e.size, hash: e.hash, updatedAt: deletionTime(e), deleted: true };
    if (e.deletedAt !== undefined) out.deletedAt = e.deletedAt;
    if (e.seen && e.seen.length > 0) out.seen = e.seen;
    if (e.deletedRevivedAt) out.deletedRevivedAt = e.deletedRevivedAt;
    return out;
  }
  const out: ManifestEntry = { id, name: e.name, size: e.size, hash: e.hash, updatedAt: e.updatedAt, deleted: false };
  if (e.revivedAt) out.revivedAt = e.revivedAt;
  // Even an empty history is told: it says the version came after no other.
  if (Array.isArray(e.seen)) out.seen = e.seen;
  if (e.revivedAt && e.revivedByEdit) out.revivedByEdit = true;
  return out;
}

export function indexView(index: FolderIndex): Manifest {
  const out: Manifest = [];
  for (const [id, e] of index) {
    if (e.autoDeleted === true || isInternalPath(id, e.name)) continue;
    out.push(indexEntryToManifest(id, e));
  }
  return out;
}

/** Index of the first deleted entry at or after `from` (the length when none). */
function leadingLive(m: Manifest, from: number): number {
  let i = from;
  while (i < m.length && !m[i].deleted) i++;
  return i;
}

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

export class FolderScanner {
  onMarkerMissing?: (folder: string) => Promise<boolean>;
  /** A listing failed (the old view is served), or could not be judged in full (a file missing from it could not be read), or worked again. */
  onListing?: (folder: string, ok: boolean) => void;
  /** A folder was found missing (no marker, and not shown to be the folder the index describes), or is back. */
  onHealth?: (folder: string, ok: boolean) => void;
  /** The marker read well after a read that found it missing: the folder is to be listed and merged anew, soon. */
  onMarkerBack?: (folder: string) => void;
  private cache = new Map<string, Manifest>();
  /** Per patched manifest: how many entries precede its first deleted one, and where each path is. */
  private layouts = new WeakMap<Manifest, { liveRun: number; at: Map<string, number> }>();
  /** Paths being written into place right now: a listing may catch them half-written. */
  private held = new Map<string, Set<string>>();
  /** Per running scan of a folder: every path held at any moment during it. */
  private scanSkips = new Map<string, Set<Set<string>>>();
  private inFlight = new Map<string, Promise<Manifest>>();
  /** Folders whose last listing failed: the view served is the index's, not the disk's. */
  private unlisted = new Set<string>();
  private trustLog = new Map<string, TrustState>();
  private unhealthyWarned = new Set<string>();
  /** Folders merged with a listing since the program started (or since their listing last failed or they were last found missing): edits found before that were made unseen. */
  private mergedOnce = new Set<string>();
  /** Change events expected from our own writes, by folder and name; one name can be expected several times (folders of one name in many places). */
  private echoes = new Map<string, number>();
  /**
   * When each name's echo was last taken. The watcher can report one commit
   * twice: its own event and, for a folder it has just begun to watch, the
   * listing of what was already in it.
   */
  private takenEchoes = new Map<string, number>();
  private sweepTakenAt = 4096;
  /**
   * Paths our own writes put in place, by folder, with the step at which the
   * write was last known to go on. Such a file is no evidence that an unmarked
   * folder is the synced one: it may have landed in a mount point the drive
   * left a moment before. It counts again once a marker read begun after the
   * write came back well (so the write went into the folder itself).
   */
  private ownWrites = new Map<string, Map<string, number>>();
  private step = 0;

  constructor(private deps: FolderScannerDeps) {}

  expectEcho(folder: string, path: string): void {
    const key = `${normalizeFolderPath(folder)}\0${baseName(path)}`;
    this.echoes.set(key, (this.echoes.get(key) ?? 0) + 1);
    this.noteOwnWrite(folder, path);
  }

  private noteOwnWrite(folder: string, path: string): void {
    const key = normalizeFolderPath(folder);
    let writes = this.ownWrites.get(key);
    if (!writes) this.ownWrites.set(key, (writes = new Map()));
    writes.set(path, ++this.step);
  }

  /** Whether a listed file may be one our own write just put there (or is putting there now). */
  private ownWriteUnconfirmed(folder: string, path: string): boolean {
    return this.holdsPath(folder, path) || (this.ownWrites.get(normalizeFolderPath(folder))?.has(path) ?? false);
  }

  /** True (once) when a change event is the echo of a download put in place. */
  takeEcho(folder: string, name: string): boolean {
    const key = `${normalizeFolderPath(folder)}\0${name}`;
    const now = this.deps.clock.now();
    const n = this.echoes.get(key);
    if (n === undefined) {
      const taken = this.takenEchoes.get(key);
      return taken !== undefined && now - taken < ECHO_REPEAT_MS;
    }
    if (n > 1) this.echoes.set(key, n - 1);
    else this.echoes.delete(key);
    // Old entries go in a sweep once the map has doubled since the last one.
    if (this.takenEchoes.size >= this.sweepTakenAt) {
      for (const [k, at] of this.takenEchoes) if (now - at >= ECHO_REPEAT_MS) this.takenEchoes.delete(k);
      this.sweepTakenAt = Math.max(4096, 2 * this.takenEchoes.size);
    }
    this.takenEchoes.set(key, now);
    return true;
  }

  /** Keep a path out of merges until released, including scans already running. */
  holdPath(folder: string, path: string): void {
    let set = this.held.get(folder);
    if (!set) this.held.set(folder, (set = new Set()));
    set.add(path);
    for (const skip of this.scanSkips.get(folder) ?? []) skip.add(path);
  }

  holdsPath(folder: string, path: string): boolean {
    return this.held.get(folder)?.has(path) ?? false;
  }

  releasePath(folder: string, path: string): void {
    this.held.get(folder)?.delete(path);
    // A copy into place wrote until now: only a marker read begun after this confirms where it went.
    if (this.ownWrites.get(normalizeFolderPath(folder))?.has(path)) this.noteOwnWrite(folder, path);
  }

  /** Whether the folder's last listing failed (what it holds is not known now). */
  listingFails(folder: string): boolean {
    return this.unlisted.has(folder);
  }

  invalidate(folder: string): void {
    this.cache.delete(folder);
  }

  cached(folder: string): Manifest | undefined {
    return this.cache.get(folder);
  }

  /**
   * Put a just-committed download into the cached manifest, as the next
   * listing would show it, so a finished transfer needs no full rescan. The
   * manifest and its path index are changed in place (a copy per finished
   * file made many small files cost quadratic time): a changed file keeps
   * its place, a new or revived one joins the live entries, which stay
   * ahead of the deleted ones. Entry order carries no meaning to peers.
   */
  noteCommitted(folder: string, entry: ManifestEntry): void {
    const m = this.cache.get(folder);
    if (!m) return;
    const live: ManifestEntry = { id: entry.id, name: entry.name, size: entry.size, hash: entry.hash, updatedAt: entry.updatedAt, deleted: false };
    if (entry.revivedAt) live.revivedAt = entry.revivedAt;
    if (entry.revivedAt && entry.revivedByEdit === true) live.revivedByEdit = true;
    const known = this.deps.store.load(folder).get(entry.id);
    if (Array.isArray(known?.seen)) live.seen = known.seen;
    const lengthBefore = m.length;
    this.placeLive(m, live);
    notePatched(m, live, lengthBefore);
  }

  private placeLive(m: Manifest, live: ManifestEntry): void {
    let layout = this.layouts.get(m);
    if (!layout) {
      layout = { liveRun: leadingLive(m, 0), at: new Map(m.map((e, i) => [e.id, i])) };
      this.layouts.set(m, layout);
    }
    const at = layout.at.get(live.id) ?? -1;
    const run = layout.liveRun;
    if (at >= 0 && at < run) {
      m[at] = live;
      return;
    }
    // The first deleted entry makes room: it moves to the old entry's place, or to the end.
    if (run < m.length) {
      const moved = m[run];
      const to = at >= 0 ? at : m.length;
      m[to] = moved;
      layout.at.set(moved.id, to);
    }
    m[run] = live;
    layout.at.set(live.id, run);
    layout.liveRun = leadingLive(m, run + 1);
  }

  buildLocalManifest(folder: string): Promise<Manifest> {
    const hit = this.cache.get(folder);
    if (hit) return Promise.resolve(hit);
    const running = this.inFlight.get(folder);
    if (running) return running;
    const p = this.scan(folder).finally(() => this.inFlight.delete(folder));
    this.inFlight.set(folder, p);
    return p;
  }

  private serve(folder: string, m: Manifest): Manifest {
    this.cache.set(folder, m);
    return m;
  }

  private async scan(folder: string): Promise<Manifest> {
    const skip = new Set(this.held.get(folder) ?? []);
    let running = this.scanSkips.get(folder);
    if (!running) this.scanSkips.set(folder, (running = new Set()));
    running.add(skip);
    try {
      return await this.scanWith(folder, skip);
    } finally {
      running.delete(skip);
    }
  }

  private async scanWith(folder: string, skip: Set<string>): Promise<Manifest> {
    const { fs, store, logger } = this.deps;
    const hit = this.cache.get(folder);
    if (hit) return hit;
    // A state file that could not be read at start (the folder was away) is read once it can be.
    if (!store.isHydrated(folder)) await store.hydrate(folder);
    store.maybeRebaseline(folder);
    if (!fs.getFiles) return this.serve(folder, indexView(store.load(folder)));
    // The entries as they were before the listing was asked for: one that
    // changes meanwhile (a download committed, a peer's deletion recorded)
    // is newer than the listing and must not be judged by it.
    let before = new Map(store.load(folder));
    let listing: FileEntry[] | null;
    try {
      listing = await fs.getFiles(folder);
    } catch {
      logger.warn(`[nuvok] scan failed for ${folder} — treating as unreadable, no deletions inferred`);
      listing = null;
    }
    if (listing) this.unlisted.delete(folder);
    else this.unlisted.add(folder);
    // What the next listing finds was made while the folder could not be seen, as at start.
    if (!listing) this.mergedOnce.delete(folder);
    this.onListing?.(folder, !!listing);
    if (!listing) return this.cache.get(folder) ?? this.serve(folder, indexView(store.load(folder)));

    const marker: { size: number; head?: string } = { size: MARKER_READ };
    let trust = await this.folderTrust(folder, marker);
    if (trust !== 'ok' && this.onMarkerMissing) {
      // The folder may have gone since it was listed (a drive unmounted in between): where
      // files are known, the marker comes back only on what is there now, and that is merged.
      const now = store.knowsFiles(folder) ? await this.listNow(folder) : listing;
      if (now && (await this.shouldRestoreMarker(folder, now)) && (await this.onMarkerMissing(folder))) {
        trust = await this.folderTrust(folder);
        listing = now;
      }
    }
    if (trust !== 'ok') {
      this.mergedOnce.delete(folder);
      // A check made while this scan ran read the marker well: the view is
      // not kept over the invalidation that read made, and the folder is
      // looked at again (else nothing would list it until a deep rescan).
      if (this.trustLog.get(folder) === 'ok') {
        this.onMarkerBack?.(folder);
        return indexView(store.load(folder));
      }
      this.noteHealth(folder, false);
      return this.serve(folder, indexView(store.load(folder)));
    }
    this.noteHealth(folder, true);
    if (!store.isHydrated(folder)) {
      // The state file could not be read before the listing (the folder was
      // away, its drive not ready) and the marker reads well now: the folder
      // came back after the listing, which may be the empty one of a drive
      // not ready. Merged into an index lost with web storage, it would leave
      // the folder's files unknown, a peer's deletion of one taken for a path
      // never held here and the file, found again, for a return. The state
      // file is read first and the folder listed again.
      await store.hydrate(folder);
      before = new Map(store.load(folder));
      listing = await this.listNow(folder);
      if (!listing) {
        this.unlisted.add(folder);
        this.mergedOnce.delete(folder);
        this.onListing?.(folder, false);
        return this.serve(folder, indexView(store.load(folder)));
      }
    }
    const otherLineage = marker.head === undefined ? null : this.otherLineage(folder, marker.head);
    if (otherLineage) {
      logger.warn(`[nuvok] ${folder} now holds another folder (${otherLineage}): its own state file is read, and the files seen at its path meanwhile are no longer taken for its own`);
      await store.adoptLineage(folder, otherLineage);
      // Judged against the folder's own record now; its edits were made while this index described another.
      before = new Map(store.load(folder));
      this.mergedOnce.delete(folder);
    }
    const listed = listing.filter((f) => !isInternalPath(f.id, f.name));
    const { present: stillThere, unsure } = await this.presentDespiteListing(folder, listed);
    // A file whose read failed is kept for now; it is looked at again soon, not at the next change or deep rescan.
    if (unsure) this.onListing?.(folder, false);
    // A held path keeps its index entry as it is: neither a change nor a deletion.
    const files = listed.filter((f) => !skip.has(f.id));
    for (const id of skip) stillThere.add(id);
    const foundAtStart = !this.mergedOnce.has(folder);
    const merged = this.mergeWithIndex(folder, files, stillThere, before, foundAtStart);
    this.mergedOnce.add(folder);
    return this.serve(folder, merged);
  }

  /** The folder identity the marker names when it is another than the one the index was kept for; null otherwise. */
  private otherLineage(folder: string, marker: string): string | null {
    const { store } = this.deps;
    const known = store.getFolderUuid(folder);
    if (!known || !store.isHydrated(folder)) return null;
    const fields = parseMarker(marker);
    const marked = fields ? nonEmptyText(fields.folderUuid) : null;
    return marked && marked !== known ? marked : null;
  }

  private noteHealth(folder: string, ok: boolean): void {
    if (ok) {
      if (this.unhealthyWarned.delete(folder)) this.onHealth?.(folder, true);
    } else if (!this.unhealthyWarned.has(folder)) {
      this.unhealthyWarned.add(folder);
      this.deps.logger.warn(`[nuvok] folder ${folder} unhealthy (trust=missing) — scan not merged; serving index view`);
      this.onHealth?.(folder, false);
    }
  }

  /**
   * The restore test: an unmarked folder is the one the index describes
   * when a good share of the files the index holds are there as recorded
   * (same size and hash). Our own files (state file, trash, partial files)
   * are no evidence: we may have written them into a mount point left
   * empty, and nor is a download put in place since the marker was last
   * read well, for the same reason. Nor is a stray file, and an empty
   * folder where files were is a folder away, never one whose files were all deleted. A folder with
   * nothing known in it is trusted; one whose files were all deleted gives
   * no evidence either way, and an empty mount point taken for it would be
   * filled with downloads the drive hides once it is mounted again.
   */
  async shouldRestoreMarker(folder: string, listing: FileEntry[]): Promise<boolean> {
    const live = [...this.deps.store.load(folder)].filter(([id, e]) => isLive(e) && !isInternalPath(id, e.name));
    if (live.length === 0) return !this.deps.store.knowsFiles(folder);
    // Empty files all look alike: they count only where the index holds nothing else.
    const withContent = live.filter(([, e]) => e.size > 0);
    const judged = withContent.length > 0 ? withContent : live;
    const listed = new Map(listing.filter((f) => !isInternalPath(f.id, f.name)).map((f) => [f.id, f]));
    let found = 0;
    for (const [id, e] of judged) {
      const f = listed.get(id);
      if (f && f.size === e.size && f.hash === e.hash && !this.ownWriteUnconfirmed(folder, id)) found++;
    }
    return found >= Math.ceil(judged.length * RESTORE_EVIDENCE_SHARE);
  }

  /** Our writes made before a marker read that came back well went into the folder itself. */
  private confirmOwnWrites(folder: string, begun: number): void {
    const key = normalizeFolderPath(folder);
    const writes = this.ownWrites.get(key);
    if (!writes) return;
    for (const [path, at] of writes) if (at < begun) writes.delete(path);
    if (writes.size === 0) this.ownWrites.delete(key);
  }

  /** The folder's listing as it is now; null when it cannot be listed. */
  private async listNow(folder: string): Promise<FileEntry[] | null> {
    try {
      return (await this.deps.fs.getFiles?.(folder)) ?? null;
    } catch {
      return null;
    }
  }

  /** Bind-time form of the restore test, listing the folder itself. */
  async passesRestoreTest(folder: string): Promise<boolean> {
    const { fs } = this.deps;
    if (!fs.readFileChunk) return true;
    if (!this.deps.store.knowsFiles(folder)) return true;
    if (!fs.getFiles) return false;
    try {
      const listing = await fs.getFiles(folder);
      return !!listing && (await this.shouldRestoreMarker(folder, listing));
    } catch {
      return false;
    }
  }

  /**
   * A live file missing from a listing becomes a deletion that spreads to
   * every peer, so first make sure it is really gone: a file that still
   * answers a one-byte read (or whose read fails) is kept. On a disk that
   * folds case the old name of a file renamed in case only still answers:
   * when the listing holds the name in another case and the old name reads
   * as that very file, it was renamed, and the old name goes.
   */
  private async presentDespiteListing(folder: string, files: FileEntry[]): Promise<{ present: Set<string>; unsure: boolean }> {
    const { fs } = this.deps;
    const present = new Set<string>();
    let unsure = false;
    if (!fs.readFileChunk) return { present, unsure };
    const listed = new Set(files.map((f) => f.id));
    const index = this.deps.store.load(folder);
    const vanished = [...index].filter(([id, e]) => !listed.has(id) && isLive(e) && e.size > 0 && !isInternalPath(id, e.name));
    let folded: Map<string, FileEntry> | undefined;
    for (const [id] of vanished) {
      try {
        const r = await fs.readFileChunk({ folderPath: folder, relativePath: id, offset: 0, size: 1 });
        if (r == null) continue;
        folded ??= new Map(files.map((f) => [f.id.toLowerCase(), f]));
        const renamed = folded.get(id.toLowerCase());
        if (renamed && (await this.readsAs(folder, id, renamed))) {
          this.deps.logger.info(`[nuvok] ${id} was renamed to ${renamed.id} (its case only)`);
          continue;
        }
        present.add(id);
      } catch {
        present.add(id);
        unsure = true;
      }
    }
    return { present, unsure };
  }

  /** Whether the file at `path` is the listed file (the same file under a name of another case). */
  private async readsAs(folder: string, path: string, listed: FileEntry): Promise<boolean> {
    const { fs } = this.deps;
    if (!fs.hashFile) return false;
    try {
      return (await fs.hashFile({ folderPath: folder, relativePath: path })) === listed.hash;
    } catch {
      return false;
    }
  }

  /**
   * `before`: the index entries as they were when the listing was asked
   * for. Entries changed since keep what the index says; only a file live
   * then and missing from the listing becomes a deletion. `foundAtStart`:
   * the first listing since the program started, or since the folder could
   * not be listed or seen; an edit in it was made while the program could
   * not see it, and is dated by its own time where that is plausible, not
   * by when it was found.
   */
  mergeWithIndex(folder: string, files: FileEntry[], stillThere: Set<string> = new Set(), before?: FolderIndex, foundAtStart = false): Manifest {
    const { store } = this.deps;
    const nowMs = this.deps.clock.now();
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
      if (isInternalPath(id, e.name) || (isLive(e) && !stillThere.has(id) && id.includes(REPLACED))) {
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

  /** `read`: how much of the marker to read (a scan reads all of it, for the identity it names, in the same call), and what was read. */
  async folderTrust(folder: string, read: { size: number; head?: string } = { size: 1 }): Promise<TrustState> {
    const { fs, logger } = this.deps;
    if (!fs.readFileChunk && !fs.readFileChunkBytes) return 'ok';
    let state: TrustState;
    const begun = ++this.step;
    try {
      read.head = (await this.markerHead(folder, read.size)) ?? undefined;
      state = read.head !== undefined ? 'ok' : 'missing';
    } catch (err) {
      logger.debug(`[nuvok] folderTrust error reading marker for ${folder}:`, err);
      state = 'missing';
    }
    if (state === 'ok') this.confirmOwnWrites(folder, begun);
    const last = this.trustLog.get(folder);
    // The view served while the folder could not be trusted is the index's,
    // not the disk's: judged against it, files on disk would look gone.
    if (state === 'ok' && last === 'missing') {
      this.invalidate(folder);
      // Found missing by a scan, whose view nothing else asks to replace.
      if (this.unhealthyWarned.has(folder)) this.onMarkerBack?.(folder);
    }
    if (state !== last) {
      this.trustLog.set(folder, state);
      if (state === 'missing') logger.warn(`[nuvok] folderTrust: trust marker missing for ${folder} — folder paused until restored`);
      else if (last === 'missing') logger.info(`[nuvok] folderTrust: ${folder} healthy again`);
    }
    return state;
  }

  async ensureHealthy(folder: string): Promise<boolean> {
    const healthy = await this.checkHealthy(folder);
    this.noteHealth(folder, healthy);
    return healthy;
  }

  private async checkHealthy(folder: string): Promise<boolean> {
    const { fs, store } = this.deps;
    if ((await this.folderTrust(folder)) === 'ok') return true;
    if (!this.onMarkerMissing) return false;
    if (!store.knowsFiles(folder)) {
      if (await this.onMarkerMissing(folder)) return (await this.folderTrust(folder)) === 'ok';
    }
    if (fs.getFiles) {
      try {
        const listing = await fs.getFiles(folder);
        if (listing && (await this.shouldRestoreMarker(folder, listing))) {
          if (await this.onMarkerMissing(folder)) return (await this.folderTrust(folder)) === 'ok';
        }
      } catch {
        /* listing errors are ignored */
      }
    }
    return false;
  }

  /**
   * The first `size` bytes of the folder's marker as text, null when there is
   * none. Asked before every download starts and commits: over the byte path
   * where the host has one.
   */
  private async markerHead(folder: string, size: number): Promise<string | null> {
    const { fs } = this.deps;
    const request = { folderPath: folder, relativePath: MARKER_NAME, offset: 0, size };
    if (fs.readFileChunkBytes) {
      const bytes = await fs.readFileChunkBytes(request);
      return bytes == null ? null : utf8.decode(bytes);
    }
    const b64 = await fs.readFileChunk!(request);
    return b64 == null ? null : base64ToUtf8(b64);
  }

  private async readMarker(folder: string): Promise<Record<string, unknown> | null | undefined> {
    const { fs } = this.deps;
    if (!fs.readFileChunk && !fs.readFileChunkBytes) return undefined;
    try {
      const text = await this.markerHead(folder, MARKER_READ);
      return text ? parseMarker(text) : undefined;
    } catch {
      return undefined;
    }
  }

  /** The identity the folder's marker names: undefined when the marker cannot be read, null when it names none. */
  async markerIdentity(folder: string): Promise<string | null | undefined> {
    const m = await this.readMarker(folder);
    return m === undefined ? undefined : m ? nonEmptyText(m.folderUuid) : null;
  }

  async readMarkerUuid(folder: string): Promise<string | null> {
    const m = await this.readMarker(folder);
    return m ? nonEmptyText(m.folderUuid) : null;
  }

  async ensureFolderMarker(folder: string, folderId: number, localDeviceId: string, uuid: string): Promise<void> {
    const { fs, logger } = this.deps;
    if (!fs.readFileChunk || !fs.writeFileChunk) return;
    const old = await this.readMarker(folder);
    const oldUuid = old ? nonEmptyText(old.folderUuid) : null;
    if (oldUuid) {
      if (oldUuid !== uuid) {
        logger.warn(
          `[nuvok] trust marker for ${folder} carries a different folder identity (${oldUuid} ≠ ${uuid}) — the folder on disk was anchored by another sync lineage; keeping the on-disk marker authoritative`,
        );
      }
      return;
    }
    const now = isoAt(this.deps.clock.now());
    const text = markerText({
      folderId,
      folderUuid: uuid,
      createdBy: (old && nonEmptyText(old.createdBy)) || localDeviceId,
      createdAt: (old && nonEmptyText(old.createdAt)) || now,
    });
    const bytes = new TextEncoder().encode(text);
    try {
      await writeWholeFile(fs, folder, MARKER_NAME, bytes);
      this.invalidate(folder);
    } catch (err) {
      logger.warn('[nuvok] could not create folder marker for', folder, err);
    }
  }
}
