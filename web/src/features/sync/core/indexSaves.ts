// Saving folder indexes into the index records: what changed since the last
// save, gathered briefly. A failed save loses nothing: it is told (in the log
// and to the user) and tried again however quiet the folder. The copy an older
// version kept whole in web storage is taken in once and dropped once stored.
import { TrackedIndex, type IndexChanges, type IndexRecords } from './indexRecords';
import type { Clock, FolderIndex, IndexEntry, KvStore, Logger, TimerHandle } from './types';

/** The changes of an index are gathered over this long before they are saved... */
export const SAVE_DELAY_MS = 100;
/** ...and at least twenty times as long as the last save took on the page's thread (a save of a whole large index), */
const SAVE_MAX_SHARE = 0.05;
/** ...but never longer than this: a save costs in proportion to what changed. */
export const SAVE_MAX_SPACING_MS = 5_000;
/** A failed save is tried again after this long, doubled at each failure up to the cap. */
export const SAVE_RETRY_MIN_MS = 2_000;
export const SAVE_RETRY_MAX_MS = 60_000;
/** How long the page's start waits for the stored indexes to be read. */
export const RECORDS_OPEN_WAIT_MS = 30_000;
const SAVE_WARN_INTERVAL_MS = 600_000;

/** Before the index records, each index was kept whole under this key of web storage. */
export const kvIndexKey = (folder: string) => 'nuvok:idx:' + folder;

export interface IndexSavesDeps {
  records: IndexRecords;
  kv: KvStore;
  logger: Logger;
  clock: Clock;
  /** Whether record `a` of a path is newer than `b` (for the older version's copy). */
  supersedes(a: IndexEntry, b: IndexEntry): boolean;
  /** Whether the index holds what the folder's state file says (or there is none to read). */
  stateFileRead(folder: string): boolean;
  /** Saves of a folder's index began to fail (false), or succeed again (true). */
  onSaveHealth?: (folder: string, ok: boolean) => void;
}

interface SaveState {
  index: FolderIndex;
  /** The next save (or its retry after a failure). */
  queued?: TimerHandle;
  /** How long the last save took on the page's thread. */
  lastMs?: number;
  /** The next save writes the whole index, replacing what is stored. */
  replaceAll?: boolean;
  /** What the records hold of the folder could not be read: replaced only once the state file has joined the index. */
  storedUnknown?: boolean;
  /** Web storage still holds an older version's copy of the index. */
  legacyCopy?: boolean;
  failing?: boolean;
  retryMs?: number;
  lastWarnAt?: number;
}

export class IndexSaves {
  private folders = new Map<string, SaveState>();
  private disposed = false;

  constructor(private deps: IndexSavesDeps) {}

  /**
   * Read what the records hold, before the first folder is loaded. Records
   * that do not answer do not hold the page's start for ever: their folders
   * start from what else is known (reported as each loads).
   */
  async open(): Promise<void> {
    const { clock, logger } = this.deps;
    let timer: TimerHandle | undefined;
    const gaveUp = new Promise<void>((resolve) => {
      timer = clock.setTimeout(() => {
        logger.warn(`[nuvok] the stored folder indexes were not read within ${RECORDS_OPEN_WAIT_MS / 1000} s`);
        resolve();
      }, RECORDS_OPEN_WAIT_MS);
    });
    const opened = Promise.resolve()
      .then(() => this.deps.records.open?.())
      .catch((err: unknown) => logger.warn('[nuvok] could not open the stored folder indexes', err));
    await Promise.race([opened, gaveUp]);
    clock.clearTimeout(timer!);
  }

  /** The folder's index as stored, with the older version's copy joined in. */
  load(folder: string): TrackedIndex {
    const index = new TrackedIndex();
    const s: SaveState = { index };
    this.folders.set(folder, s);
    let stored: Array<[string, IndexEntry]> | null | undefined;
    try {
      stored = this.deps.records.read(folder);
    } catch {
      stored = undefined;
    }
    if (stored === undefined) {
      s.replaceAll = s.storedUnknown = true;
      this.deps.logger.warn(`[nuvok] could not read the stored index of ${folder}; it is rebuilt from web storage, the state file and the folder`);
    } else if (stored) {
      for (const [path, e] of stored) index.set(path, e);
      index.takeChanges();
    }
    this.takeLegacyCopy(folder, s);
    if (stored === null && s.legacyCopy) s.replaceAll = true;
    // What the records lack is written soon, changes or none.
    if (s.replaceAll || index.hasChanges) this.queue(folder, s);
    return index;
  }

  /**
   * The older version's copy joins the index (per path the newer record
   * wins, as with the state file); it is removed once the records hold it.
   */
  private takeLegacyCopy(folder: string, s: SaveState): void {
    let raw: string | null;
    try {
      raw = this.deps.kv.get(kvIndexKey(folder));
    } catch {
      raw = null;
    }
    if (!raw) return;
    s.legacyCopy = true;
    let obj: unknown;
    try {
      obj = JSON.parse(raw);
    } catch {
      obj = undefined;
    }
    if (!obj || typeof obj !== 'object' || Array.isArray(obj)) {
      this.deps.logger.warn('[nuvok] failed to load folder index, starting fresh');
      return;
    }
    let taken = 0;
    for (const [path, e] of Object.entries(obj as Record<string, IndexEntry>)) {
      if (!e || typeof e !== 'object') continue;
      const mine = s.index.get(path);
      if (!mine || this.deps.supersedes(e, mine)) {
        s.index.set(path, e);
        taken++;
      }
    }
    this.deps.logger.info(`[nuvok] moving the index of ${folder} out of web storage (${taken} entries)`);
  }

  /**
   * The index changed. `touched`: the paths whose entries were changed in
   * place (set and removed entries are known already); without it any entry
   * may have changed, and the whole index is written.
   */
  changed(folder: string, index: FolderIndex, touched?: Iterable<string>): void {
    let s = this.folders.get(folder);
    if (!s) this.folders.set(folder, (s = { index, replaceAll: true }));
    else if (s.index !== index) {
      // Another map than the one handed out: what it holds is written whole.
      s.index = index;
      s.replaceAll = true;
    }
    if (!touched || !(index instanceof TrackedIndex)) s.replaceAll = true;
    else for (const path of touched) index.note(path);
    this.queue(folder, s);
  }

  /** A burst of changes (finished downloads) shares one save; a save waiting to be tried again keeps its wait. */
  private queue(folder: string, s: SaveState, delay?: number): void {
    if (s.queued !== undefined || this.disposed) return;
    s.queued = this.deps.clock.setTimeout(() => {
      s.queued = undefined;
      void this.persist(folder, s);
    }, delay ?? Math.min(SAVE_MAX_SPACING_MS, Math.max(SAVE_DELAY_MS, (s.lastMs ?? 0) / SAVE_MAX_SHARE)));
  }

  /** What waits to be saved is written now (of one folder, or of all); settles when stored or failed. */
  flush(only?: string): Promise<void> {
    const saves: Promise<void>[] = [];
    for (const [folder, s] of this.folders) {
      if (only !== undefined && folder !== only) continue;
      if (s.queued !== undefined) this.deps.clock.clearTimeout(s.queued);
      s.queued = undefined;
      saves.push(this.persist(folder, s));
    }
    return Promise.all(saves).then(() => undefined);
  }

  /** The program closes: what waits is written now, and no timer stays to write over the next start's saves. */
  dispose(): Promise<void> {
    this.disposed = true;
    return this.flush();
  }

  private persist(folder: string, s: SaveState): Promise<void> {
    const { clock } = this.deps;
    // Replaced now, the records would lose what only they hold, were they readable again at the next start.
    if (s.storedUnknown && !this.deps.stateFileRead(folder)) {
      this.queue(folder, s, SAVE_MAX_SPACING_MS);
      return Promise.resolve();
    }
    const { index } = s;
    const started = clock.now();
    let changes: IndexChanges;
    if (s.replaceAll || !(index instanceof TrackedIndex)) {
      s.replaceAll = false;
      changes = index instanceof TrackedIndex ? index.takeAll() : { put: [...index], remove: [], replace: true };
    } else if (index.hasChanges) changes = index.takeChanges();
    else return Promise.resolve(this.dropLegacyCopy(folder, s));
    let writing: Promise<void>;
    try {
      writing = this.deps.records.write(folder, changes);
    } catch (err) {
      writing = Promise.reject(err);
    }
    s.lastMs = clock.now() - started;
    return writing.then(
      () => this.saved(folder, s, changes),
      (err: unknown) => this.failed(folder, s, changes, err),
    );
  }

  private saved(folder: string, s: SaveState, changes: IndexChanges): void {
    if (changes.replace) s.storedUnknown = false;
    if (s.failing) {
      s.failing = false;
      s.retryMs = undefined;
      this.deps.logger.info(`[nuvok] the index of ${folder} is saved again`);
      this.deps.onSaveHealth?.(folder, true);
    }
    this.dropLegacyCopy(folder, s);
  }

  /** The older version's copy goes once nothing of the index waits to be stored. */
  private dropLegacyCopy(folder: string, s: SaveState): void {
    if (!s.legacyCopy || s.failing || s.replaceAll || (s.index instanceof TrackedIndex && s.index.hasChanges)) return;
    try {
      this.deps.kv.remove(kvIndexKey(folder));
      s.legacyCopy = false;
    } catch {
      /* tried again after the next save */
    }
  }

  /** Nothing of a failed save is lost: its paths wait for the next one, which comes soon however quiet the folder. */
  private failed(folder: string, s: SaveState, changes: IndexChanges, err: unknown): void {
    if (changes.replace || !(s.index instanceof TrackedIndex)) s.replaceAll = true;
    else for (const path of [...changes.put.map(([p]) => p), ...changes.remove]) s.index.note(path);
    s.retryMs = Math.min(SAVE_RETRY_MAX_MS, s.retryMs === undefined ? SAVE_RETRY_MIN_MS : s.retryMs * 2);
    const now = this.deps.clock.now();
    if (!s.failing || s.lastWarnAt === undefined || now - s.lastWarnAt >= SAVE_WARN_INTERVAL_MS) {
      s.lastWarnAt = now;
      this.deps.logger.warn(`[nuvok] failed to persist folder index of ${folder}; trying again in ${s.retryMs / 1000} s`, err);
    }
    if (!s.failing) {
      s.failing = true;
      this.deps.onSaveHealth?.(folder, false);
    }
    if (s.queued !== undefined) this.deps.clock.clearTimeout(s.queued);
    s.queued = undefined;
    this.queue(folder, s, s.retryMs);
  }
}
