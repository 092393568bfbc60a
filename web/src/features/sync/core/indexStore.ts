// The per-folder index of every file the folder has held, with deletion
// records: kept in the page's index records (entry by entry, each save writing
// only what changed) and mirrored into the folder's own state file (its format
// in stateFile.ts). The copies are one store: loading, hydration, merging,
// pruning, the saves and the spaced state-file writes work on one in-memory index.
import { DeadlineTimer } from '../../../shared/lib/deadlineTimer';
import { isInternalPath } from './internalPaths';
import type { IndexRecords } from './indexRecords';
import { IndexSaves } from './indexSaves';
import { STATE_FILE_VERSION, parseStateFile, readStateFileBytes, writeStateFileContents } from './stateFile';
import { addSeen, historyWithPeers, peerSeen, recordSupersedes, seenAfter } from './versionHistory';
import type { SyncFs } from './syncFs';
import { isLater, isoAt, parseTime } from './time';
import type { Clock, FolderIndex, IndexEntry, KvStore, Logger, Manifest, ManifestEntry, PeerHealth } from './types';

export const TOMBSTONE_LIFETIME_MS = 30 * 86_400_000;
export const STATE_WRITE_DELAY_MS = 800;
/** A steady stream of changes still reaches the disk this often. */
export const STATE_WRITE_MAX_DELAY_MS = 5_000;
/**
 * Writing the state file of a large folder is costly (the whole index, on the
 * page's one thread and through the bridge); successive writes are spaced so
 * that they take at most this share of the time, and never more than
 * STATE_WRITE_MAX_SPACING_MS apart.
 */
const STATE_WRITE_MAX_SHARE = 0.05;
export const STATE_WRITE_MAX_SPACING_MS = 30_000;
const WRITE_WARN_INTERVAL_MS = 600_000;
const REBASELINE_DONE = 2;

export { STATE_CHUNK, STATE_FILE_VERSION, STATE_READ_CAP } from './stateFile';

export const kvUuidKey = (folder: string) => 'nuvok:folder-uuid:' + folder;
export const kvRebaselineKey = (folder: string) => 'nuvok:rebaseline:' + folder;
/** Web storage remembers that a folder's index knew files, should the stored index itself be lost. */
export const kvHeldFilesKey = (folder: string) => 'nuvok:held-files:' + folder;

export const isLive = (e: IndexEntry): boolean => e.deleted !== true && e.autoDeleted !== true;
export const isTombstone = (e: IndexEntry): boolean => e.deleted === true && e.autoDeleted !== true;
export const deletionTime = (e: { deletedAt?: string; updatedAt: string }): string => e.deletedAt ?? e.updatedAt;

/** When a tombstone is old enough to be forgotten; null: its time cannot be read. */
function tombstoneDueAt(e: IndexEntry): number | null {
  const t = parseTime(deletionTime(e));
  return t === null ? null : t + TOMBSTONE_LIFETIME_MS;
}


interface FolderMemory {
  index?: FolderIndex;
  /** The state file was read (or is known to be absent): the index holds what it said. */
  hydrated: boolean;
  hydrating?: Promise<void>;
  /** The index last pruned in full, and when its oldest tombstone comes due. */
  prunedIndex?: FolderIndex;
  pruneDueAt?: number;
  stateWrite?: DeadlineTimer;
  pendingSince?: number;
  /** When the last state-file write ended and how long it took. */
  lastWriteEnd?: number;
  lastWriteMs?: number;
  writing?: Promise<void>;
  writeAgain: boolean;
  lastWarnAt?: number;
  uuid?: string;
  health?: Map<string, PeerHealth>;
  /** Web storage says the index knew files. */
  heldFiles?: boolean;
}

export interface IndexStoreDeps {
  fs: SyncFs;
  kv: KvStore;
  /** Where the indexes are kept between runs. */
  records: IndexRecords;
  /** Saves of a folder's index began to fail (false), or succeed again (true). */
  onSaveHealth?: (folder: string, ok: boolean) => void;
  logger: Logger;
  clock: Clock;
  /**
   * The folder identity its marker holds: undefined when the marker cannot
   * be read (the folder is away), null when it names none. Without this the
   * folder counts as present.
   */
  markerUuid?: (folder: string) => Promise<string | null | undefined>;
  /**
   * The record of partial files downloads wrote, copied into the state file:
   * after a loss of web storage it is how leftovers are still found.
   */
  partials?: {
    snapshot(folder: string): Record<string, string> | undefined;
    adopt(folder: string, record: unknown): void;
  };
}

export class IndexStore {
  private folders = new Map<string, FolderMemory>();
  private saves: IndexSaves;

  constructor(private deps: IndexStoreDeps) {
    this.saves = new IndexSaves({
      records: deps.records,
      kv: deps.kv,
      logger: deps.logger,
      clock: deps.clock,
      supersedes: recordSupersedes,
      stateFileRead: (folder) => this.mem(folder).hydrated || !deps.fs.readFileChunk,
      onSaveHealth: deps.onSaveHealth,
    });
  }

  private mem(folder: string): FolderMemory {
    let m = this.folders.get(folder);
    if (!m) {
      m = { hydrated: false, writeAgain: false };
      this.folders.set(folder, m);
    }
    return m;
  }

  private nowIso(): string {
    return isoAt(this.deps.clock.now());
  }

  /** Read what the records hold, before the first folder is loaded. */
  open(): Promise<void> {
    return this.saves.open();
  }

  load(folder: string): FolderIndex {
    const m = this.mem(folder);
    m.index ??= this.saves.load(folder);
    return m.index;
  }

  /**
   * Save after changes. `touched`: the paths whose entries were changed in
   * place (set and removed entries are known already); without it any entry
   * may have changed, and the whole index is written.
   */
  save(folder: string, index: FolderIndex, touched?: Iterable<string>): void {
    this.pruneTombstones(folder, index);
    this.queueWrites(folder, index, touched);
  }

  /**
   * Nothing changed, but the first change heard after the index was loaded, or
   * once a tombstone has come due, still saves as any change does: the records
   * and the state file then hold the index as loaded and pruned.
   */
  private pruneIfDue(folder: string, index: FolderIndex): void {
    const m = this.mem(folder);
    if (m.prunedIndex !== index || this.deps.clock.now() >= (m.pruneDueAt ?? -Infinity)) this.save(folder, index, []);
  }

  /**
   * Save after one path changed. Until the oldest tombstone comes due a
   * full pruning pass finds nothing, so only the changed entry is looked at
   * (a pass per finished download made many small files cost quadratic time).
   */
  private saveChanged(folder: string, index: FolderIndex, path: string): void {
    const m = this.mem(folder);
    const now = this.deps.clock.now();
    const e = index.get(path);
    const due = e && isTombstone(e) ? tombstoneDueAt(e) : null;
    if (m.prunedIndex !== index || now >= (m.pruneDueAt ?? -Infinity) || (due !== null && now >= due)) return this.save(folder, index, [path]);
    if (due !== null) m.pruneDueAt = Math.min(m.pruneDueAt!, due);
    this.queueWrites(folder, index, [path]);
  }

  private queueWrites(folder: string, index: FolderIndex, touched?: Iterable<string>): void {
    const m = this.mem(folder);
    m.index = index;
    if (!m.heldFiles && this.indexKnowsFiles(index)) {
      try {
        this.deps.kv.set(kvHeldFilesKey(folder), '1');
        m.heldFiles = true;
      } catch {
        /* said again at the next save */
      }
    }
    this.saves.changed(folder, index, touched);
    this.scheduleStateWrite(folder);
  }

  /**
   * The program closes: what waits to be saved is written now, and no timer
   * stays (one firing later would write this store's view over that of the
   * store started next on the same storage).
   */
  dispose(): Promise<void> {
    for (const m of this.folders.values()) m.stateWrite?.cancel();
    return this.saves.dispose();
  }

  /** Save, and write at once: a change the next start must not miss. Settles when it is stored (or failed). */
  saveNow(folder: string, index: FolderIndex, touched?: Iterable<string>): Promise<void> {
    this.save(folder, index, touched);
    return this.flush(folder);
  }

  /** What waits to be saved is written now (of one folder, or of all when the page goes away). */
  flush(only?: string): Promise<void> {
    return this.saves.flush(only);
  }

  private pruneTombstones(folder: string, index: FolderIndex): void {
    const now = this.deps.clock.now();
    let removed = 0;
    let dueAt = Infinity;
    for (const [path, e] of index) {
      if (!isTombstone(e)) continue;
      const due = tombstoneDueAt(e);
      if (due === null) continue;
      if (now >= due) {
        index.delete(path);
        removed++;
      } else if (due < dueAt) dueAt = due;
    }
    const m = this.mem(folder);
    m.prunedIndex = index;
    m.pruneDueAt = dueAt;
    if (removed > 0) this.deps.logger.info(`[nuvok] pruned ${removed} tombstone(s) older than 30 days from ${folder}`);
  }

  /** Restart the quiet-period timer, but never postpone a write past the cap. */
  private scheduleStateWrite(folder: string): void {
    if (!this.deps.fs.writeFileChunk) return;
    const m = this.mem(folder);
    const { clock } = this.deps;
    const now = clock.now();
    m.stateWrite ??= new DeadlineTimer(clock, () => {
      // A write still running: this request is served once it ends, spaced like any other.
      if (m.writing) return void m.writing.then(() => this.scheduleStateWrite(folder));
      m.pendingSince = undefined;
      void this.writeStateFile(folder);
    });
    if (!m.stateWrite.pending) m.pendingSince = now;
    const deadline = (m.pendingSince ?? now) + STATE_WRITE_MAX_DELAY_MS;
    const spacedUntil = m.lastWriteEnd === undefined ? now : m.lastWriteEnd + Math.min(STATE_WRITE_MAX_SPACING_MS, (m.lastWriteMs ?? 0) / STATE_WRITE_MAX_SHARE);
    m.stateWrite.runIn(Math.max(0, Math.min(STATE_WRITE_DELAY_MS, deadline - now), spacedUntil - now));
  }

  /** One write per folder at a time: a request during a write runs once after it. */
  writeStateFile(folder: string): Promise<void> {
    const m = this.mem(folder);
    if (m.writing) {
      m.writeAgain = true;
      return m.writing;
    }
    const run = async (): Promise<void> => {
      do {
        m.writeAgain = false;
        const started = this.deps.clock.now();
        await this.writeStateFileOnce(folder);
        m.lastWriteEnd = this.deps.clock.now();
        m.lastWriteMs = m.lastWriteEnd - started;
      } while (m.writeAgain);
    };
    m.writing = run().finally(() => {
      m.writing = undefined;
    });
    return m.writing;
  }

  private async writeStateFileOnce(folder: string): Promise<void> {
    const { fs } = this.deps;
    if (!fs.writeFileChunk) return;
    const m = this.mem(folder);
    // A state file not read yet may hold what web storage lost: it is read before it is replaced.
    if (!m.hydrated) await this.hydrate(folder);
    if (!m.hydrated) return;
    // A folder without its marker is away (removed, moved, its drive
    // unmounted): a state file written now would make its path again, or
    // land in the empty mount point left behind. It is written once the
    // folder is back and changes again. A marker naming another folder
    // identity is a drive mounted again over the mount point this index was
    // kept for: its own state file is the only record of what was deleted
    // on it, and stays until a scan takes that identity and reads it.
    if (fs.readFileChunk && this.deps.markerUuid) {
      const marked = await this.deps.markerUuid(folder);
      const known = this.getFolderUuid(folder);
      if (marked === undefined || (marked && known && marked !== known)) return;
    }
    const index = this.load(folder);
    const obj: Record<string, unknown> = { version: STATE_FILE_VERSION, savedAt: this.nowIso() };
    const uuid = this.getFolderUuid(folder);
    if (uuid) obj.folderUuid = uuid;
    if (m.health && m.health.size > 0) obj.health = Object.fromEntries(m.health);
    obj.entries = Object.fromEntries(index);
    const partials = this.deps.partials?.snapshot(folder);
    if (partials) obj.partials = partials;
    try {
      await writeStateFileContents(fs, folder, obj);
    } catch (err) {
      const now = this.deps.clock.now();
      if (m.lastWarnAt === undefined || now - m.lastWarnAt >= WRITE_WARN_INTERVAL_MS) {
        m.lastWarnAt = now;
        this.deps.logger.warn('[nuvok] could not write state file for', folder, err);
      }
    }
  }

  isHydrated(folder: string): boolean {
    return this.mem(folder).hydrated;
  }

  /**
   * Merge the folder's state file into the index. A folder that is away (its
   * marker unreadable) or a read that fails leaves it to a later call: after
   * a restart that lost web storage the state file is the only record of the
   * files held, and without it deletions made meanwhile would come back.
   */
  hydrate(folder: string): Promise<void> {
    const m = this.mem(folder);
    if (m.hydrated) return Promise.resolve();
    m.hydrating ??= this.tryHydrate(folder, m).finally(() => {
      m.hydrating = undefined;
    });
    return m.hydrating;
  }

  private async tryHydrate(folder: string, m: FolderMemory): Promise<void> {
    const { fs, logger, markerUuid } = this.deps;
    if (!fs.readFileChunk) {
      m.hydrated = true;
      return;
    }
    if (markerUuid) {
      const uuid = await markerUuid(folder);
      if (uuid === undefined) return;
      // The marker's identity wins over the stored one (lost with web storage, it was made up).
      if (uuid) this.setFolderUuid(folder, uuid);
    }
    let bytes: Uint8Array | null | 'too-large';
    try {
      bytes = await readStateFileBytes(fs, folder);
    } catch {
      return;
    }
    m.hydrated = true;
    if (bytes === 'too-large') return void logger.warn(`[nuvok] state file for ${folder} exceeds read cap — ignoring`);
    if (bytes === null) return;
    const f = parseStateFile(bytes);
    if (f === 'corrupt') return void logger.warn('[nuvok] corrupt state file, keeping KV index');
    if (f === null) return;
    const known = this.getFolderUuid(folder);
    if (typeof f.folderUuid === 'string' && f.folderUuid && known && f.folderUuid !== known) {
      logger.warn(
        `[nuvok] state file for ${folder} belongs to a different folder lineage (${f.folderUuid} ≠ ${known}) — ignoring its index; re-baselining from disk`,
      );
      return;
    }
    if (f.health) m.health = new Map(Object.entries(f.health));
    this.deps.partials?.adopt(folder, f.partials);
    // Per path the newer record wins, so an old state file cannot roll back
    // newer web storage (nor the reverse): read late (its folder was away),
    // it is often the older.
    const index = this.load(folder);
    for (const [path, entry] of Object.entries(f.entries)) {
      if (!entry || typeof entry !== 'object') continue;
      const mine = index.get(path);
      if (!mine || recordSupersedes(entry, mine)) index.set(path, entry);
    }
    m.prunedIndex = undefined;
    this.saves.changed(folder, index, []);
    void this.saves.flush(folder);
    // Tombstones restored from a current state file are real deletions, not
    // leftovers of an old format: the one-time clean-up must not clear them.
    if (f.version === STATE_FILE_VERSION) {
      try {
        this.deps.kv.set(kvRebaselineKey(folder), String(REBASELINE_DONE));
      } catch {
        /* the clean-up will simply run; nothing else depends on the stamp */
      }
    }
    logger.info(`[nuvok] hydrated index for ${folder} from state file (${index.size} entries)`);
  }

  /**
   * The folder at the path carries another identity than the one this index
   * was kept for: a drive mounted again over the empty mount point that was
   * taken for the folder after web storage was lost. The index describes the
   * mount point, not this folder: it is set aside (the mount point's files
   * are hidden, not deleted) and what the folder's own state file says is
   * read instead.
   */
  async adoptLineage(folder: string, uuid: string): Promise<void> {
    const m = this.mem(folder);
    this.load(folder).clear();
    m.prunedIndex = undefined;
    m.hydrated = false;
    this.setFolderUuid(folder, uuid);
    this.save(folder, this.load(folder));
    await this.hydrate(folder);
  }

  getFolderUuid(folder: string): string | undefined {
    const m = this.mem(folder);
    if (m.uuid) return m.uuid;
    try {
      const v = this.deps.kv.get(kvUuidKey(folder));
      if (v) m.uuid = v;
    } catch {
      /* counts as none */
    }
    return m.uuid;
  }

  setFolderUuid(folder: string, uuid: string): void {
    this.mem(folder).uuid = uuid;
    try {
      if (this.deps.kv.get(kvUuidKey(folder)) !== uuid) this.deps.kv.set(kvUuidKey(folder), uuid);
    } catch {
      this.deps.logger.warn('[nuvok] could not persist folder uuid for', folder);
    }
  }

  getHealth(folder: string): Map<string, PeerHealth> | undefined {
    return this.mem(folder).health;
  }

  /** Something the state file holds besides the index changed. */
  stateChanged(folder: string): void {
    this.scheduleStateWrite(folder);
  }

  recordPeerHealth(folder: string, peerId: string, fields: PeerHealth): void {
    const m = this.mem(folder);
    if (!m.health) m.health = new Map();
    m.health.set(peerId, { ...m.health.get(peerId), ...fields });
    this.scheduleStateWrite(folder);
  }

  recordRemoteTombstone(folder: string, entry: ManifestEntry): void {
    const index = this.load(folder);
    const prev = index.get(entry.id);
    // A deletion of an earlier version, heard late, does not replace the record
    // of a later one: the later version would then look never deleted.
    if (prev && isTombstone(prev) && prev.hash !== entry.hash && prev.seen?.includes(entry.hash) && !peerSeen(entry).includes(prev.hash)) return;
    // Nor does a deletion of another version that does not say it held the
    // one deleted here: that version, still held elsewhere after the other,
    // would then pass for one that came after the deletion and come back.
    // Both versions are gone.
    if (prev && isTombstone(prev) && prev.hash !== entry.hash && !peerSeen(entry).includes(prev.hash)) {
      this.setChanged(folder, index, entry.id, prev, { ...prev, seen: addSeen(prev.seen, entry.hash) });
      return;
    }
    // The deleted version's own date, when known here, stays (a peer tells
    // only the deletion's): a version the deletion saw, dated before the
    // deleted one, is no return of it whatever the deletion's clock said.
    const ownDate = prev?.hash === entry.hash && isLater(parseTime(prev.updatedAt), parseTime(entry.updatedAt)) ? prev.updatedAt : entry.updatedAt;
    const tomb: IndexEntry = {
      name: entry.name,
      size: entry.size,
      hash: entry.hash,
      updatedAt: ownDate,
      deleted: true,
      deletedAt: entry.deletedAt ?? entry.updatedAt,
    };
    // The revival the deletion removed: as the deleting device tells it, or the one of the version held here.
    const told = typeof entry.deletedRevivedAt === 'string' ? entry.deletedRevivedAt : undefined;
    const revival = told ?? (prev?.hash === entry.hash ? (isLive(prev) ? prev.revivedAt : prev.deletedRevivedAt) : undefined);
    if (revival) tomb.deletedRevivedAt = revival;
    // What the deletion covers: the versions known here and those the peer says it saw.
    const seen = addSeen(seenAfter(prev, entry.hash), ...peerSeen(entry)).filter((h) => h !== entry.hash);
    // A tombstone from a peer that says nothing of earlier versions, for a path
    // never held here, stays undated history: the older rule by time applies to it.
    if (prev || Array.isArray(entry.seen)) tomb.seen = seen;
    this.setChanged(folder, index, entry.id, prev, tomb);
  }

  /**
   * A peer's deletion is heard with every manifest it sends (once a minute at
   * rest): one already on record as it stands is not saved again, since each
   * save rewrites the folder's state file.
   */
  private setChanged(folder: string, index: FolderIndex, path: string, prev: IndexEntry | undefined, next: IndexEntry): void {
    if (prev && sameEntry(prev, next)) return this.pruneIfDue(folder, index);
    index.set(path, next);
    this.saveChanged(folder, index, path);
  }

  /**
   * A peer holding the very version held here says what came before it there
   * (a version deleted there and then replaced by this one, say): it came
   * before it here too. Without it a deletion of this version here would not
   * cover that older version, and a stale copy of it (on a device that missed
   * both, its folder away) would pass for an edit the deletion never saw; nor
   * would this version, where it won over a deletion elsewhere, outrank the
   * deleted one still held by a third device. True when some history was learned.
   */
  learnHistory(folder: string, remote: Manifest): boolean {
    const index = this.load(folder);
    const touched: string[] = [];
    for (const r of remote) {
      if (!r || r.deleted === true || !Array.isArray(r.seen) || r.seen.length === 0) continue;
      const e = index.get(r.id);
      if (!e || !isLive(e) || e.hash !== r.hash) continue;
      const seen = historyWithPeers(e.seen, e.hash, r.seen);
      if (!seen) continue;
      index.set(r.id, { ...e, seen });
      touched.push(r.id);
    }
    if (touched.length === 0) return false;
    this.save(folder, index, touched);
    return true;
  }

  recordDownloadedFile(folder: string, entry: ManifestEntry): void {
    const index = this.load(folder);
    const prev = index.get(entry.id);
    const prevLive = prev !== undefined && isLive(prev);
    const ancestors = peerSeen(entry);
    // A version that replaced the live one here by time alone did not come
    // after it: saying so would let this record outrank, on other devices, a
    // version that did come after this one (a later edit, or one that won over
    // a deletion of it), and the two histories would then each claim the other.
    const cameAfter = !prevLive || prev.hash === entry.hash || ancestors.includes(prev.hash);
    const next: IndexEntry = {
      name: entry.name,
      size: entry.size,
      hash: entry.hash,
      updatedAt: entry.updatedAt,
      seenAt: prevLive && prev.seenAt ? prev.seenAt : this.nowIso(),
      // What came before here, and what the version's own device had seen
      // before it. One that won by time alone came after none of what was
      // here: the replaced version's history is not its own either.
      seen: addSeen(cameAfter ? seenAfter(prev, entry.hash) : [], ...ancestors).filter((h) => h !== entry.hash),
    };
    if (prevLive && prev.retentionResolved) {
      next.retentionResolved = true;
      next.expiresAt = prev.expiresAt ?? null;
    }
    if (entry.revivedAt) next.revivedAt = entry.revivedAt;
    if (entry.revivedAt && entry.revivedByEdit === true) next.revivedByEdit = true;
    index.set(entry.id, next);
    this.saveChanged(folder, index, entry.id);
  }

  hasLiveEntries(folder: string): boolean {
    for (const e of this.load(folder).values()) if (isLive(e)) return true;
    return false;
  }

  /** Whether the index records any file of the folder, deleted ones too: then the folder was synced here. */
  /**
   * Whether the folder held files, as far as this device knows: its index
   * knows some, or knew some before the stored index was lost (an unmarked
   * folder at its path with no such file then is not taken for a new one).
   */
  knowsFiles(folder: string): boolean {
    if (this.indexKnowsFiles(this.load(folder))) return true;
    const m = this.mem(folder);
    if (m.heldFiles === undefined) {
      try {
        m.heldFiles = this.deps.kv.get(kvHeldFilesKey(folder)) === '1';
      } catch {
        return false;
      }
    }
    return m.heldFiles;
  }

  private indexKnowsFiles(index: FolderIndex): boolean {
    for (const [id, e] of index) if (!isInternalPath(id, e.name)) return true;
    return false;
  }

  maybeRebaseline(folder: string): void {
    let stamp = 0;
    try {
      const n = parseInt(this.deps.kv.get(kvRebaselineKey(folder)) ?? '', 10);
      if (Number.isFinite(n)) stamp = n;
    } catch {
      stamp = 0;
    }
    if (stamp >= REBASELINE_DONE) return;
    const index = this.load(folder);
    let removed = 0;
    for (const [path, e] of index) {
      if (isTombstone(e)) {
        index.delete(path);
        removed++;
      }
    }
    if (removed > 0) {
      this.save(folder, index, []);
      this.deps.logger.info(
        `[nuvok] re-baselined ${folder}: cleared ${removed} pre-upgrade deletion tombstone(s) to prevent phantom wipes`,
      );
    }
    try {
      this.deps.kv.set(kvRebaselineKey(folder), String(REBASELINE_DONE));
    } catch {
      this.deps.logger.warn('[nuvok] could not persist re-baseline stamp for', folder);
    }
  }
}

/** Whether two index entries hold the same fields with the same values. */
function sameEntry(a: IndexEntry, b: IndexEntry): boolean {
  const keys = Object.keys(a) as Array<keyof IndexEntry>;
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((k) => {
    const x = a[k];
    const y = b[k];
    if (Array.isArray(x) && Array.isArray(y)) return x.length === y.length && x.every((h, i) => h === y[i]);
    return x === y;
  });
}
