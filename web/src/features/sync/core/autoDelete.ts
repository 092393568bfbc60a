import { isLive, type IndexStore } from './indexStore';
import type { SyncFs } from './syncFs';
import { isoAt, parseTime } from './time';
import { moveToTrash } from './trash';
import type { IndexEntry, Logger } from './types';

/** Fix one entry's expiry (the caller saves). */
export function pinEntry(e: IndexEntry, autoDeleteSeconds: number | null | undefined, now: number): void {
  e.expiresAt = autoDeleteSeconds != null && autoDeleteSeconds > 0 ? isoAt(now + autoDeleteSeconds * 1000) : null;
  e.retentionResolved = true;
}

/** Fix the expiry of every live entry that has none yet; true when any changed. */
export function pinRetention(store: IndexStore, folder: string, autoDeleteSeconds: number | null | undefined, now: number): boolean {
  const index = store.load(folder);
  const pinned: string[] = [];
  for (const [path, e] of index) {
    if (!isLive(e) || e.retentionResolved) continue;
    pinEntry(e, autoDeleteSeconds, now);
    pinned.push(path);
  }
  if (pinned.length > 0) store.save(folder, index, pinned);
  return pinned.length > 0;
}

/** Remove this folder's expired files from this device only; true when any went. */
export async function expireFolder(
  fs: SyncFs,
  store: IndexStore,
  logger: Logger,
  folder: string,
  trashRetentionDays: number | null | undefined,
  start: number,
): Promise<boolean> {
  if (!fs.deleteFile) return false;
  const index = store.load(folder);
  // Looked at every minute: a walk that copies nothing, as most entries never expire.
  const due: Array<[string, IndexEntry]> = [];
  for (const entry of index) {
    const e = entry[1];
    if (!isLive(e) || !e.retentionResolved || e.expiresAt == null) continue;
    const t = parseTime(e.expiresAt);
    if (t !== null && t <= start) due.push(entry);
  }
  const removed: string[] = [];
  for (const [path, e] of due) {
    try {
      const ok = trashRetentionDays == null ? await fs.deleteFile({ folderPath: folder, relativePath: path }) : await moveToTrash(fs, folder, path, logger, () => start);
      if (ok !== true) continue;
      e.autoDeleted = true;
      e.deleted = false;
      e.deletedAt = isoAt(start);
      removed.push(path);
    } catch (err) {
      logger.warn('[nuvok] auto-delete failed for', path, err);
    }
  }
  // Written at once: a start that missed the marks would take the files for deleted by the user, on every device.
  if (removed.length === 0) return false;
  await store.saveNow(folder, index, removed);
  return true;
}
