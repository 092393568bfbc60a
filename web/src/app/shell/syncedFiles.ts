// Which versions of a folder's files the activity count has seen synced.
import type { SyncedFileRow } from '../../shared/lib/notices';

/**
 * One folder's synced versions as of its last update. A large folder sends its
 * whole list of rows about once a second while it syncs, and unchanged rows
 * come back as the same objects in the same places: only the rows that are new
 * objects are looked at, so an update costs a walk without allocations rather
 * than a set of every file's version built again.
 */
export class SyncedVersions {
  private rows: readonly SyncedFileRow[] = [];
  /** The version (`updatedAt`) of each file that was synced. */
  private readonly synced = new Map<string, string>();

  constructor(rows: readonly SyncedFileRow[]) {
    this.rebuild(rows);
  }

  /** Takes in the folder's rows now; answers how many became synced (a file, or a version of it, not synced before). */
  update(rows: readonly SyncedFileRow[]): number {
    if (rows === this.rows) return 0;
    const before = this.rows;
    this.rows = rows;
    if (!sameLayout(before, rows)) return this.rebuild(rows);
    let fresh = 0;
    for (let i = 0; i < rows.length; i++) {
      const row = rows[i];
      if (row !== before[i]) fresh += this.take(row);
    }
    return fresh;
  }

  private take(row: SyncedFileRow): number {
    if (row.status !== 'synced') {
      this.synced.delete(row.id);
      return 0;
    }
    if (this.synced.get(row.id) === row.updatedAt) return 0;
    this.synced.set(row.id, row.updatedAt);
    return 1;
  }

  private rebuild(rows: readonly SyncedFileRow[]): number {
    const before = new Map(this.synced);
    this.synced.clear();
    this.rows = rows;
    let fresh = 0;
    for (const row of rows) {
      if (row.status !== 'synced') continue;
      if (before.get(row.id) !== row.updatedAt) fresh++;
      this.synced.set(row.id, row.updatedAt);
    }
    return fresh;
  }
}

/** Whether every row that changed object kept its file and place, so the files are the same ones in the same order. */
function sameLayout(before: readonly SyncedFileRow[], rows: readonly SyncedFileRow[]): boolean {
  if (before.length !== rows.length) return false;
  for (let i = 0; i < rows.length; i++) if (rows[i] !== before[i] && rows[i].id !== before[i].id) return false;
  return true;
}
