import { freeTrashPath, hashOf, putBack, tryRename } from '../core/trash';
import type { SyncFs } from '../core/syncFs';
import type { Logger } from '../core/types';

/**
 * 'placed': the download is at its path. 'changed': the file there had been
 * written since the pull was decided and is back at its path, unless a newer
 * save is there (then it stays in the trash); the partial file holds the
 * download again, or a save that landed on it.
 * 'untouched': the old version could not be moved aside; nothing moved.
 * 'failed': the download could not be renamed in; the old version is back.
 */
export type SwapResult = 'placed' | 'changed' | 'untouched' | 'failed';


export interface SwapRequest {
  folderPath: string;
  partPath: string;
  path: string;
  /** Hash of the version the pull was decided on. */
  base: string;
  /** Hash of the download. */
  hash: string;
  /** Whether that version stays in the trash once replaced (no peer may hold it). */
  keepBase: boolean;
}

/**
 * Put a checked partial file in place of the version a pull was decided on,
 * on hosts that can rename but not check and rename in one call. A check
 * followed by a rename leaves a moment in which a user's save would be
 * replaced with no copy, so the old version is renamed into the trash first
 * (taking whatever the file holds at that instant), the download renamed in
 * where nothing is (a save made in between stays, the download waits),
 * and the old version checked where it went: other content was written since
 * the pull was decided, and goes back in place of the download. Puts back
 * never replace: a save at the path is newer than what was taken aside.
 */
export async function swapIntoPlace(fs: SyncFs, req: SwapRequest, logger: Logger, now: () => number, onKept?: (trashPath: string) => void): Promise<SwapResult> {
  const { folderPath, partPath, path } = req;
  const aside = await freeTrashPath(fs, folderPath, path, new Date(now()));
  if (aside === null || !(await tryRename(fs, folderPath, path, aside, 1, true))) return 'untouched';
  // Nothing should be at the path now; a save that landed since the move aside is newer than the download and is not replaced.
  if (!(await tryRename(fs, folderPath, partPath, path, 1, true))) {
    if ((await hashOf(fs, folderPath, path)) !== null) {
      logger.warn(`[nuvok] ${path} was saved again as a download replaced it; the save stays, the version before it is in the trash`);
      return 'changed';
    }
    if (!(await putBack(fs, folderPath, aside, path))) logger.warn(`[nuvok] ${path}: the version a download was to replace is in the trash and could not be put back`);
    return 'failed';
  }
  if ((await hashOf(fs, folderPath, aside)) !== req.base) {
    // Written since the pull was decided (or not known): the download is held by its peer, this may be held nowhere else.
    const there = await hashOf(fs, folderPath, path);
    if (there !== null && there !== req.hash) {
      logger.warn(`[nuvok] ${path} was saved again as a download replaced it; the save stays, the version before it is in the trash`);
      return 'changed';
    }
    // The download goes back to its partial name first, so no save at the path can be replaced.
    if (there !== null && !(await tryRename(fs, folderPath, path, partPath))) {
      logger.warn(`[nuvok] ${path} changed as a download replaced it; that version is in the trash`);
      return 'placed';
    }
    if (!(await putBack(fs, folderPath, aside, path))) logger.warn(`[nuvok] ${path} changed as a download replaced it and was saved again since; the earlier version is in the trash`);
    return 'changed';
  }
  if (req.keepBase) {
    onKept?.(aside);
    return 'placed';
  }
  let gone = false;
  try {
    gone = (await fs.deleteFile?.({ folderPath, relativePath: aside })) === true;
  } catch {
    gone = false;
  }
  if (!gone) logger.warn(`[nuvok] ${path}: the replaced version could not be deleted from the trash`);
  return 'placed';
}
