import { PART_SUFFIX } from '../core/internalPaths';
import type { SyncFs } from '../core/syncFs';
import { freeTrashPath, tryRename } from '../core/trash';
import type { Logger } from '../core/types';

/**
 * What to do with the partial file of a download that did not go in because
 * the file changed: 'delete' when it holds the download (or is gone), 'trash'
 * when it holds something else. Putting a download in place swaps names, so
 * a user's save made in the middle of it can end up under the partial name,
 * and it may be held nowhere else.
 */
export async function returnedPartHolds(fs: SyncFs, folderPath: string, path: string, download: string): Promise<'delete' | 'trash'> {
  if (!fs.hashFile || !fs.renameFile) return 'delete';
  try {
    const h = await fs.hashFile({ folderPath, relativePath: path + PART_SUFFIX });
    return h === null || h === download ? 'delete' : 'trash';
  } catch {
    // Cannot tell: a copy too many in the trash costs nothing.
    return 'trash';
  }
}

/** Move a returned partial file that is not the download into the trash; true once it is there. */
export async function trashReturnedPart(fs: SyncFs, folderPath: string, path: string, logger: Logger, now: () => number): Promise<boolean> {
  const trashPath = await freeTrashPath(fs, folderPath, path, new Date(now()));
  if (trashPath !== null && (await tryRename(fs, folderPath, path + PART_SUFFIX, trashPath, 2, true))) {
    logger.warn(`[nuvok] ${path}: a save made while a download was put in place is kept in the trash`);
    return true;
  }
  logger.warn(`[nuvok] ${path}: a save made while a download was put in place is left in its partial file`);
  return false;
}
