// Where folder indexes are kept between runs of the page. A folder of 100,000
// files has an index of some 26 million characters: it is stored entry by
// entry, and each save writes only the entries that changed.
import type { IndexEntry } from './types';

/** One save of a folder's index. */
export interface IndexChanges {
  /** Entries written (new or changed). */
  put: Array<[string, IndexEntry]>;
  /** Paths whose entries are gone. */
  remove: string[];
  /** What was stored for the folder goes first: `put` is the whole index. */
  replace?: boolean;
}

export interface IndexRecords {
  /** Read what is stored, before the first folder is loaded (the engine's start waits for it). */
  open?(): Promise<void>;
  /**
   * The folder's stored entries: null when none are stored, undefined when
   * the store could not be read. A folder's entries are handed out once.
   */
  read(folder: string): Array<[string, IndexEntry]> | null | undefined;
  /**
   * Store one save. A replacing save is stored whole or not at all; another
   * may be stored in parts, each entry standing alone. A rejection means
   * some of it may be missing: the caller saves it again.
   */
  write(folder: string, changes: IndexChanges): Promise<void>;
}

/**
 * A folder's index map that notes which paths were set or removed since its
 * changes were last taken, so a save writes only those. An entry changed in
 * place is named to the save by its caller.
 */
export class TrackedIndex extends Map<string, IndexEntry> {
  private changed = new Set<string>();

  override set(path: string, entry: IndexEntry): this {
    super.set(path, entry);
    // Map's own constructor calls set before this class's fields exist.
    this.changed?.add(path);
    return this;
  }

  override delete(path: string): boolean {
    const had = super.delete(path);
    if (had) this.changed.add(path);
    return had;
  }

  override clear(): void {
    for (const path of this.keys()) this.changed.add(path);
    super.clear();
  }

  /** An entry changed in place. */
  note(path: string): void {
    this.changed.add(path);
  }

  get hasChanges(): boolean {
    return this.changed.size > 0;
  }

  /** The changes since the last call: the entries as they are now, and the paths gone. */
  takeChanges(): IndexChanges {
    const put: Array<[string, IndexEntry]> = [];
    const remove: string[] = [];
    for (const path of this.changed) {
      const e = super.get(path);
      if (e) put.push([path, e]);
      else remove.push(path);
    }
    this.changed = new Set();
    return { put, remove };
  }

  /** The whole index as one save that replaces what was stored. */
  takeAll(): IndexChanges {
    this.changed = new Set();
    return { put: [...this], remove: [], replace: true };
  }
}
