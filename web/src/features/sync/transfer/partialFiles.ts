import { PART_SUFFIX, isUnsafeRelativePath } from '../core/internalPaths';
import type { SyncFs } from '../core/syncFs';
import { isoAt, parseTime } from '../core/time';
import type { Clock, KvStore, Logger, TimerHandle } from '../core/types';

/** An unclaimed partial file this old is left over from a download given up. */
export const PARTIAL_MAX_AGE_MS = 86_400_000;
const PERSIST_DELAY_MS = 1_000;

export const kvPartsKey = (folder: string) => 'nuvok:parts:' + folder;

export interface PartialFilesDeps {
  kv: KvStore;
  clock: Clock;
  logger: Logger;
  /** The record of `folder` changed: its copy in the folder's state file is due. */
  onChange?: (folder: string) => void;
  /** Whether the folder is missing now (removed, moved away, its drive unmounted). */
  isAway?: (folder: string) => boolean;
}

/**
 * The partial files downloads have written, per folder, with when each was
 * first written. Listings leave partial files out, so this record is how
 * leftovers are found again: it is kept in web storage and copied into the
 * folder's state file, which outlives a loss of web storage.
 */
export class PartialFiles {
  private folders = new Map<string, Map<string, number>>();
  /** Per folder: the paths an earlier run left on record (in web storage or the state file). */
  private inherited = new Map<string, Set<string>>();
  private persistTimer?: TimerHandle;
  private dirty = new Set<string>();

  constructor(private deps: PartialFilesDeps) {}

  private of(folder: string): Map<string, number> {
    let m = this.folders.get(folder);
    if (m) return m;
    m = new Map();
    try {
      const raw = this.deps.kv.get(kvPartsKey(folder));
      const obj = raw ? JSON.parse(raw) : null;
      if (obj && typeof obj === 'object' && !Array.isArray(obj)) {
        for (const [path, at] of Object.entries(obj)) {
          if (typeof at !== 'number') continue;
          m.set(path, at);
          this.inheritedOf(folder).add(path);
        }
      }
    } catch {
      /* an unreadable record counts as empty */
    }
    this.folders.set(folder, m);
    return m;
  }

  /**
   * A download is about to write the partial file of `path`. `brief`: the
   * file lives only for the one host call that writes it and puts it in
   * place, so the record joins the next batch instead of a write of its own.
   */
  note(folder: string, path: string, brief = false): void {
    const m = this.of(folder);
    if (m.has(path)) return;
    m.set(path, this.deps.clock.now());
    // Otherwise at once: the program may close before a later write.
    if (brief) this.persistSoon(folder);
    else this.persist(folder);
    this.deps.onChange?.(folder);
  }

  /** The partial file of `path` is gone (put in place or removed). */
  done(folder: string, path: string): void {
    // A removal in a folder that is away removed nothing: the file is back
    // with the folder, so the record stays for the sweep to find it then.
    if (this.deps.isAway?.(folder)) return;
    // So does one an earlier run left: a host call of that run still under
    // way when its page closed may write the file again after this run is
    // done with it (the host outlives a reload of the page).
    if (this.inherited.get(folder)?.has(path)) return;
    this.drop(folder, path);
  }

  private drop(folder: string, path: string): void {
    this.inherited.get(folder)?.delete(path);
    if (!this.of(folder).delete(path)) return;
    this.persistSoon(folder);
    this.deps.onChange?.(folder);
  }

  private inheritedOf(folder: string): Set<string> {
    let s = this.inherited.get(folder);
    if (!s) this.inherited.set(folder, (s = new Set()));
    return s;
  }

  /** The record as the folder's state file keeps it (times as ISO texts); undefined when empty. */
  snapshot(folder: string): Record<string, string> | undefined {
    const m = this.of(folder);
    if (m.size === 0) return undefined;
    const out: Record<string, string> = {};
    for (const [path, at] of m) out[path] = isoAt(at);
    return out;
  }

  /**
   * Take in the record a state file kept (web storage may have lost it).
   * Paths already on record keep their own time; what the file holds that
   * is no longer there costs the sweep one delete of a missing file.
   */
  adopt(folder: string, record: unknown): void {
    if (!record || typeof record !== 'object' || Array.isArray(record)) return;
    const m = this.of(folder);
    let added = false;
    for (const [path, iso] of Object.entries(record)) {
      const at = typeof iso === 'string' ? parseTime(iso) : null;
      if (at === null || isUnsafeRelativePath(path) || m.has(path)) continue;
      m.set(path, at);
      this.inheritedOf(folder).add(path);
      added = true;
    }
    if (added) this.persist(folder);
  }

  /** Remove the partial files older than a day that `claimed` does not keep. */
  async sweep(fs: SyncFs, folder: string, claimed: (path: string) => boolean): Promise<void> {
    if (!fs.deleteFile || this.deps.isAway?.(folder)) return;
    const now = this.deps.clock.now();
    for (const [path, at] of [...this.of(folder)]) {
      if (now - at < PARTIAL_MAX_AGE_MS || claimed(path)) continue;
      try {
        if ((await fs.deleteFile({ folderPath: folder, relativePath: path + PART_SUFFIX })) === true) {
          if (this.deps.isAway?.(folder)) continue;
          this.drop(folder, path);
          this.deps.logger.info(`[nuvok] removed the partial file of a download given up: ${path}`);
        }
      } catch (err) {
        this.deps.logger.warn('[nuvok] could not remove a leftover partial file', path, err);
      }
    }
  }

  /** The program closes: the record is written now, and no timer stays to write it later over the next one's. */
  dispose(): void {
    this.flush();
  }

  /** What waits for web storage is written now. */
  flush(): void {
    if (this.persistTimer !== undefined) this.deps.clock.clearTimeout(this.persistTimer);
    this.persistTimer = undefined;
    for (const f of this.dirty) this.persist(f);
  }

  private persistSoon(folder: string): void {
    this.dirty.add(folder);
    if (this.persistTimer !== undefined) return;
    this.persistTimer = this.deps.clock.setTimeout(() => {
      this.persistTimer = undefined;
      for (const f of this.dirty) this.persist(f);
    }, PERSIST_DELAY_MS);
  }

  private persist(folder: string): void {
    this.dirty.delete(folder);
    try {
      this.deps.kv.set(kvPartsKey(folder), JSON.stringify(Object.fromEntries(this.of(folder))));
    } catch {
      /* kept in memory; written with the next change */
    }
  }
}
