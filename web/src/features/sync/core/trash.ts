import { decodedLength } from '../../../shared/lib/base64';
import { COPY_CHUNK, copyFileChunks } from './fileChunks';
import { TRASH_DIR } from './internalPaths';
import type { SyncFs } from './syncFs';
import { parseTime } from './time';
import type { Logger } from './types';

export const DAY_MS = 86_400_000;
export { KEPT_VERSION_DAYS } from '../../../shared/lib/keptVersions';

const pad = (n: number, w = 2) => String(n).padStart(w, '0');

export function trashStamp(at: Date): string {
  return `${pad(at.getFullYear(), 4)}${pad(at.getMonth() + 1)}${pad(at.getDate())}-${pad(at.getHours())}${pad(at.getMinutes())}${pad(at.getSeconds())}`;
}

function withSuffix(name: string, suffix: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) + suffix + name.slice(dot) : name + suffix;
}

export function trashPathFor(relativePath: string, at: Date = new Date(), extra = ''): string {
  const parts = relativePath.split('/').filter((p) => p !== '');
  const name = parts.pop() ?? '';
  return [TRASH_DIR, ...parts, withSuffix(name, '~' + trashStamp(at) + extra)].join('/');
}

const STAMP_RE = /~(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(\d{2})(?:-\d+)?(\.[^.]*)?$/;

/** The local time a trash name carries, or null when it has no stamp. */
export function stampTime(name: string): number | null {
  const m = STAMP_RE.exec(name);
  if (!m) return null;
  const [y, mo, d, h, mi, s] = m.slice(1, 7).map(Number);
  const t = new Date(y, mo - 1, d, h, mi, s).getTime();
  return Number.isFinite(t) ? t : null;
}

/**
 * Whether nothing is at the path, as far as the host can tell: no hash, and
 * no byte to read where a host answers no hash for one it could not take. A
 * look that fails counts as a file there. (A host without hashes cannot tell
 * an empty file from none; losing an empty file loses nothing.)
 */
async function nothingAt(fs: SyncFs, folderPath: string, relativePath: string): Promise<boolean> {
  try {
    if (fs.hashFile && (await fs.hashFile({ folderPath, relativePath })) != null) return false;
    if (fs.readFileChunk) return (await fs.readFileChunk({ folderPath, relativePath, offset: 0, size: 1 })) == null;
    return true;
  } catch {
    return false;
  }
}

/** Names tried for one path removed in one second before the trash gives up: the stamp's, then "-2" to "-99". */
const TRASH_NAMES_PER_SECOND = 99;

/**
 * A trash name nothing is at: two removals of one path in the same second
 * must not overwrite the first trashed copy. Null when every name of that
 * second is taken (or cannot be looked at): the caller keeps the file.
 */
export async function freeTrashPath(fs: SyncFs, folderPath: string, relativePath: string, at: Date): Promise<string | null> {
  for (let n = 1; n <= TRASH_NAMES_PER_SECOND; n++) {
    const candidate = trashPathFor(relativePath, at, n === 1 ? '' : '-' + n);
    if (await nothingAt(fs, folderPath, candidate)) return candidate;
  }
  return null;
}

/** A file's size measured by reading it (0 for an empty or unreadable file). */
async function measure(fs: SyncFs, folderPath: string, relativePath: string): Promise<number> {
  let size = 0;
  for (;;) {
    const b64 = await fs.readFileChunk!({ folderPath, relativePath, offset: size, size: COPY_CHUNK });
    if (b64 == null) break;
    const n = decodedLength(b64);
    if (n === 0) break;
    size += n;
  }
  return size;
}

/**
 * Put a copy of a file of `expectedSize` bytes in the trash, leaving the
 * file where it is. The copy's path once it is there (null for an empty
 * file: nothing to keep); false when a file that does not read as that size,
 * or no copy, could be made.
 */
export async function copyToTrash(fs: SyncFs, folderPath: string, relativePath: string, expectedSize: number, now: () => number): Promise<string | null | false> {
  if (!fs.readFileChunk || !fs.writeFileChunk) return false;
  const size = await measure(fs, folderPath, relativePath);
  if (size !== expectedSize) return false;
  if (size === 0) return null;
  const trashPath = await freeTrashPath(fs, folderPath, relativePath, new Date(now()));
  if (trashPath === null) return false;
  return (await copyFileChunks(fs, folderPath, relativePath, trashPath, size)) ? trashPath : false;
}

const EMPTY_SHA256 = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855';

/** Whether the file's hash, when the host can take it, is `expected`; a hash that cannot be taken proves nothing: false. */
async function hashIs(fs: SyncFs, folderPath: string, relativePath: string, expected: string | null): Promise<boolean> {
  if (!fs.hashFile) return true;
  try {
    const h = await fs.hashFile({ folderPath, relativePath });
    return h != null && h === expected;
  } catch {
    return false;
  }
}

/** A file's hash, or null when it cannot be taken. */
export async function hashOf(fs: SyncFs, folderPath: string, relativePath: string): Promise<string | null> {
  try {
    return (await fs.hashFile?.({ folderPath, relativePath })) ?? null;
  } catch {
    return null;
  }
}

/**
 * Copy a file into the trash, then remove it. A read that fails looks like
 * the end of the file, so where the host can hash files the copy must hash
 * like the file before the file goes (an empty one must hash empty).
 */
export async function copyIntoTrash(fs: SyncFs, folderPath: string, relativePath: string, trashPath: string): Promise<boolean> {
  if (!fs.readFileChunk || !fs.writeFileChunk || !fs.deleteFile) return false;
  const size = await measure(fs, folderPath, relativePath);
  if (size === 0) {
    if (!(await hashIs(fs, folderPath, relativePath, EMPTY_SHA256))) return false;
    return fs.deleteFile({ folderPath, relativePath });
  }
  if (!(await copyFileChunks(fs, folderPath, relativePath, trashPath, size))) return false;
  if (fs.hashFile) {
    // The copy is hashed first, so nothing but the removal itself comes
    // between the file's last look and its removal: a save while the copy
    // is hashed is seen and the file stays.
    const copy = await hashOf(fs, folderPath, trashPath);
    if (copy === null || !(await hashIs(fs, folderPath, relativePath, copy))) {
      await fs.deleteFile({ folderPath, relativePath: trashPath }).catch(() => false);
      return false;
    }
  }
  return fs.deleteFile({ folderPath, relativePath });
}

/** A rename tried up to `tries` times (a failure or a refusal counts as one); true once done. */
export async function tryRename(fs: SyncFs, folderPath: string, from: string, to: string, tries = 1, noReplace = false): Promise<boolean> {
  for (let i = 0; i < tries; i++) {
    try {
      if ((await fs.renameFile?.({ folderPath, fromRelativePath: from, toRelativePath: to, ...(noReplace ? { noReplace } : {}) })) === true) return true;
    } catch {
      /* tried again, or answered as not done */
    }
  }
  return false;
}

/**
 * Put a file taken aside back at its path, only while nothing is there: a
 * save made since it was taken aside is newer and is never replaced. The
 * rename asks the host not to replace (a host that cannot refuse gets the
 * look before it). False: the file stays where it was put aside.
 */
export async function putBack(fs: SyncFs, folderPath: string, aside: string, path: string, tries = PUT_BACK_TRIES): Promise<boolean> {
  for (let i = 0; i < tries; i++) {
    if (await occupied(fs, folderPath, path)) return false;
    try {
      if ((await fs.renameFile?.({ folderPath, fromRelativePath: aside, toRelativePath: path, noReplace: true })) === true) return true;
    } catch {
      /* tried again, or answered as not done */
    }
  }
  return false;
}

/** Whether a file is at the path; one that cannot be looked at counts as there. */
async function occupied(fs: SyncFs, folderPath: string, relativePath: string): Promise<boolean> {
  if (!fs.hashFile) return false;
  try {
    return (await fs.hashFile({ folderPath, relativePath })) != null;
  } catch {
    return true;
  }
}

export type CheckedRemoval = 'removed' | 'changed' | 'failed';

/** How often a file taken aside is tried to be put back before it is left in the trash. */
export const PUT_BACK_TRIES = 3;

/**
 * Remove a file only while it holds `expected`. A check before the removal
 * leaves a moment in which a user's write would be lost with the file, so
 * the file is first renamed into the trash, which takes whatever it holds
 * at that instant, and checked there. Other content (or content that
 * cannot be hashed) goes back to its path: 'changed'. The expected content
 * stays in the trash when `keep`, otherwise it is deleted: 'removed'.
 * 'failed': the host has no rename or hash, or the rename did not happen,
 * and nothing was touched.
 */
export async function removeIfUnchanged(
  fs: SyncFs,
  folderPath: string,
  relativePath: string,
  expected: string,
  keep: boolean,
  logger: Logger,
  now: () => number,
): Promise<CheckedRemoval> {
  if (!fs.renameFile || !fs.hashFile) return 'failed';
  const aside = await freeTrashPath(fs, folderPath, relativePath, new Date(now()));
  if (aside === null) return 'failed';
  try {
    if ((await fs.renameFile({ folderPath, fromRelativePath: relativePath, toRelativePath: aside, noReplace: true })) !== true) return 'failed';
  } catch (err) {
    logger.warn('[nuvok] could not move a file into the trash', relativePath, err);
    return 'failed';
  }
  if ((await hashOf(fs, folderPath, aside)) !== expected) {
    if (await putBack(fs, folderPath, aside, relativePath)) return 'changed';
    logger.warn(`[nuvok] ${relativePath} changed just before its removal and could not be put back over what is at its path now; that version is in the trash`);
    return 'changed';
  }
  if (!keep) {
    let gone = false;
    try {
      gone = (await fs.deleteFile?.({ folderPath, relativePath: aside })) === true;
    } catch {
      gone = false;
    }
    if (!gone) logger.warn(`[nuvok] ${relativePath} was removed, but its copy could not be deleted from the trash`);
  }
  return 'removed';
}

/**
 * Move a file into the folder's trash, never over another trashed copy. When
 * neither the rename nor the copy can take it (also when it is not there: its
 * folder may have gone), the file stays where it is (false) and its caller
 * tries again later.
 */
export async function moveToTrash(fs: SyncFs, folderPath: string, relativePath: string, logger: Logger, now: () => number = Date.now): Promise<boolean> {
  const at = new Date(now());
  let failure: unknown;
  const first = await freeTrashPath(fs, folderPath, relativePath, at);
  if (first !== null && fs.renameFile) {
    try {
      if ((await fs.renameFile({ folderPath, fromRelativePath: relativePath, toRelativePath: first, noReplace: true })) === true) return true;
    } catch (err) {
      failure = err;
    }
  }
  // A refused rename may mean the name was taken since it was looked at: the copy looks again.
  const target = first !== null && fs.renameFile ? await freeTrashPath(fs, folderPath, relativePath, at) : first;
  if (target !== null) {
    try {
      if ((await copyIntoTrash(fs, folderPath, relativePath, target)) === true) return true;
    } catch (err) {
      failure = err;
    }
  }
  logger.warn(`[nuvok] ${relativePath} could not be moved into the trash; it stays where it is and is tried again later`, ...(failure === undefined ? [] : [failure]));
  return false;
}

export async function sweepTrash(fs: SyncFs, folderPath: string, days: number, logger: Logger, now: () => number = Date.now): Promise<number> {
  if (!(days > 0) || !fs.getFiles || !fs.deleteFile) return 0;
  let listing;
  try {
    listing = (await fs.getFiles(folderPath, { includeTrash: true })) ?? [];
  } catch (err) {
    logger.warn('[nuvok] trash sweep: listing failed for', folderPath, err);
    return 0;
  }
  const cutoff = now() - days * DAY_MS;
  let removed = 0;
  for (const f of listing) {
    if (f.id !== TRASH_DIR && !f.id.startsWith(TRASH_DIR + '/')) continue;
    const t = stampTime(f.name) ?? parseTime(f.updatedAt);
    if (t === null || t > cutoff) continue;
    try {
      if ((await fs.deleteFile({ folderPath, relativePath: f.id })) === true) removed++;
    } catch (err) {
      logger.warn('[nuvok] trash sweep: failed to remove', f.id, err);
    }
  }
  if (removed > 0) logger.info(`[nuvok] trash sweep: permanently removed ${removed} expired file(s) from ${folderPath}`);
  return removed;
}
