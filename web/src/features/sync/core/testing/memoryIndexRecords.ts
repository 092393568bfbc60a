import type { IndexChanges, IndexRecords } from '../indexRecords';
import type { IndexEntry } from '../types';

/**
 * Index records kept in memory, copied in and out as a database would: an
 * entry changed in place after its save is not what was stored.
 */
export class MemoryIndexRecords implements IndexRecords {
  readonly folders = new Map<string, Map<string, IndexEntry>>();
  /** Makes every write fail until cleared. */
  failWrites: Error | null = null;
  /** The store cannot be read. */
  unreadable = false;
  writes: Array<{ folder: string; put: number; remove: number; replace: boolean }> = [];

  read(folder: string): Array<[string, IndexEntry]> | null | undefined {
    if (this.unreadable) return undefined;
    const stored = this.folders.get(folder);
    return stored ? [...stored].map(([p, e]) => [p, structuredClone(e)]) : null;
  }

  write(folder: string, changes: IndexChanges): Promise<void> {
    if (this.failWrites) return Promise.reject(this.failWrites);
    this.writes.push({ folder, put: changes.put.length, remove: changes.remove.length, replace: !!changes.replace });
    let stored = this.folders.get(folder);
    if (!stored || changes.replace) this.folders.set(folder, (stored = new Map()));
    for (const [path, e] of changes.put) stored.set(path, structuredClone(e));
    for (const path of changes.remove) stored.delete(path);
    return Promise.resolve();
  }

  /** The stored entry of a path. */
  entry(folder: string, path: string): IndexEntry | undefined {
    return this.folders.get(folder)?.get(path);
  }
}
