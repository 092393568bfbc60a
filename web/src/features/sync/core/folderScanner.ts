// A folder's scan: its listing judged against the index (trust marker, files that still answer,
// case-only renames, files held while being written) before it is merged into the local manifest.
// These checks decide together whether a file missing from a listing is a deletion that spreads
// to every device.
import { FolderMarker, MARKER_READ } from './folderMarker';
import { mergeListing } from './indexMerge';
import { IndexStore, isLive } from './indexStore';
import { notePatched } from './manifestIndex';
import { ManifestLayouts, indexView } from './manifestView';
import { isInternalPath } from './internalPaths';
import type { OwnDataPaths } from './ownDataPaths';
import { OwnWrites } from './ownWrites';
import { parseStateFile, readStateFileBytes } from './stateFile';
import { nonEmptyText, parseMarker } from './trustMarker';
import type { Clock, FileEntry, FolderIndex, Logger, Manifest, ManifestEntry } from './types';
import type { SyncFs } from './syncFs';

export { ECHO_REPEAT_MS } from './ownWrites';
export { indexEntryToManifest, indexView } from './manifestView';

export type TrustState = 'ok' | 'missing';
/**
 * The share of the index's live files that must be found as recorded (same
 * size and hash) before an unmarked folder is taken for the one the index
 * describes and its marker is written again.
 */
export const RESTORE_EVIDENCE_SHARE = 0.5;
/**
 * A marker read this long after our own writes tells where they went, before
 * the folder can go away unnoticed: a write not confirmed when a scan then
 * finds the folder away is taken for one that landed in what it left behind.
 */
export const OWN_WRITE_CONFIRM_MS = 250;

export interface FolderScannerDeps {
  fs: SyncFs;
  store: IndexStore;
  logger: Logger;
  clock: Clock;
  /** The program's own folders inside a folder are left out of its listings, whatever the host lists. */
  ownData?: Pick<OwnDataPaths, 'leaveOut'>;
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
  private readonly layouts = new ManifestLayouts();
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
  private readonly own: OwnWrites;
  private readonly marker: FolderMarker;
  /** Folders with a marker read due to confirm our writes; true when written to again since it was asked for. */
  private confirming = new Map<string, boolean>();

  constructor(private deps: FolderScannerDeps) {
    this.own = new OwnWrites(deps.clock);
    this.marker = new FolderMarker(deps);
  }

  expectEcho(folder: string, path: string): void {
    this.own.expectEcho(folder, path);
    this.confirmSoon(folder);
  }

  /** Our writes into the folder are confirmed by a marker read soon after them (one for a burst of writes). */
  private confirmSoon(folder: string): void {
    if (this.confirming.has(folder)) return void this.confirming.set(folder, true);
    this.confirming.set(folder, false);
    this.deps.clock.setTimeout(() => void this.confirmNow(folder), OWN_WRITE_CONFIRM_MS);
  }

  private async confirmNow(folder: string): Promise<void> {
    this.confirming.set(folder, false);
    await this.folderTrust(folder).catch(() => 'missing');
    const again = this.confirming.get(folder);
    this.confirming.delete(folder);
    if (again) this.confirmSoon(folder);
  }

  /** Whether a listed file may be one our own write just put there (or is putting there now). */
  private ownWriteUnconfirmed(folder: string, path: string): boolean {
    return this.holdsPath(folder, path) || this.own.unconfirmed(folder, path);
  }

  /** True (once) when a change event is the echo of a download put in place. */
  takeEcho(folder: string, name: string): boolean {
    return this.own.takeEcho(folder, name);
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
    if (this.own.noteWriteEnded(folder, path)) this.confirmSoon(folder);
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
    this.layouts.placeLive(m, live);
    notePatched(m, live, lengthBefore);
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
      const likeTheFolder = now ? await this.shouldRestoreMarker(folder, now) : null;
      // Unmarked and unlike the folder: it is away, and our writes not confirmed yet may have landed in what is left.
      if (likeTheFolder === false) this.own.folderAway(folder);
      if (now && likeTheFolder && (await this.onMarkerMissing(folder))) {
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
    let listed = listing.filter((f) => !isInternalPath(f.id, f.name));
    if (this.deps.ownData) listed = this.deps.ownData.leaveOut(folder, listed);
    const { present: stillThere, unsure } = await this.presentDespiteListing(folder, listed);
    // A file whose read failed is kept for now; it is looked at again soon, not at the next change or deep rescan.
    if (unsure) this.onListing?.(folder, false);
    // A held path keeps its index entry as it is: neither a change nor a deletion.
    const files = listed.filter((f) => !skip.has(f.id));
    for (const id of skip) stillThere.add(id);
    const foundAtStart = !this.mergedOnce.has(folder);
    const merged = this.mergeWithIndex(folder, files, stillThere, before, foundAtStart, this.own.takeDoubtful(folder));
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
    if (live.length === 0) return !this.deps.store.knowsFiles(folder) || (await this.holdsOwnStateFile(folder));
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

  /**
   * Whether the folder holds its own state file, naming the identity kept
   * for it here: the folder's record, which no mount point taken for it
   * holds (nothing is written into a folder not marked).
   */
  private async holdsOwnStateFile(folder: string): Promise<boolean> {
    const { fs, store } = this.deps;
    const known = store.getFolderUuid(folder);
    if (!known || !fs.readFileChunk) return false;
    try {
      const bytes = await readStateFileBytes(fs, folder);
      const file = bytes && bytes !== 'too-large' ? parseStateFile(bytes) : null;
      return !!file && file !== 'corrupt' && file.folderUuid === known;
    } catch {
      return false;
    }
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
   * by when it was found. `landedElsewhere`: paths our writes may have put
   * outside the folder as it went away; missing, they were never held here.
   */
  mergeWithIndex(folder: string, files: FileEntry[], stillThere: Set<string> = new Set(), before?: FolderIndex, foundAtStart = false, landedElsewhere?: Set<string>): Manifest {
    return mergeListing(this.deps.store, folder, files, { stillThere, before, foundAtStart, nowMs: this.deps.clock.now(), landedElsewhere });
  }

  /** `read`: how much of the marker to read (a scan reads all of it, for the identity it names, in the same call), and what was read. */
  async folderTrust(folder: string, read: { size: number; head?: string } = { size: 1 }): Promise<TrustState> {
    const { logger } = this.deps;
    if (!this.marker.readable()) return 'ok';
    let state: TrustState;
    const begun = this.own.markerReadBegins();
    try {
      read.head = (await this.marker.head(folder, read.size)) ?? undefined;
      state = read.head !== undefined ? 'ok' : 'missing';
    } catch (err) {
      logger.debug(`[nuvok] folderTrust error reading marker for ${folder}:`, err);
      state = 'missing';
    }
    if (state === 'ok') this.own.confirm(folder, begun);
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

  /** The identity the folder's marker names: undefined when the marker cannot be read, null when it names none. */
  markerIdentity(folder: string): Promise<string | null | undefined> {
    return this.marker.identity(folder);
  }

  readMarkerUuid(folder: string): Promise<string | null> {
    return this.marker.uuid(folder);
  }

  async ensureFolderMarker(folder: string, folderId: number, localDeviceId: string, uuid: string): Promise<void> {
    if (await this.marker.ensure(folder, folderId, localDeviceId, uuid)) this.invalidate(folder);
  }
}
