// Synthetic folder paths and the relative paths inside them.

export const BROWSER_FOLDER_PREFIX = 'nuvok-web://';
export const MOBILE_FOLDER_PREFIX = 'nuvok-opfs://';

const TRASH_DIR = '.nuvok-trash';
const INDEX_FILE = '.nuvok-index.json';
const PART_SUFFIX = '.nuvok-part';

export const isBrowserFolderPath = (text: string): boolean =>
  typeof text === 'string' && text.startsWith(BROWSER_FOLDER_PREFIX);

export const isMobileFolderPath = (text: string): boolean =>
  typeof text === 'string' && text.startsWith(MOBILE_FOLDER_PREFIX);

export const isTrashPath = (path: string): boolean => path === TRASH_DIR || path.startsWith(TRASH_DIR + '/');

export const isTopLevelTrash = (parentPath: string, name: string): boolean => parentPath === '' && name === TRASH_DIR;

/** Paths whose changes are never reported: partial files, the folder state file and the trash. */
export function isReservedPath(path: string): boolean {
  if (isTrashPath(path)) return true;
  const last = path.slice(path.lastIndexOf('/') + 1);
  return last.endsWith(PART_SUFFIX) || last === INDEX_FILE || last.startsWith(INDEX_FILE + '.');
}

/**
 * The segments of a "/"-separated relative path, empty ones dropped. Null when
 * nothing is left or a segment would climb out of the folder.
 */
export function pathSegments(relativePath: string): string[] | null {
  if (typeof relativePath !== 'string') return null;
  const segments = relativePath.split('/').filter((s) => s !== '');
  if (segments.length === 0) return null;
  if (segments.some((s) => s === '.' || s === '..' || s.includes('\\') || s.includes('\0'))) return null;
  return segments;
}

/** A new identifier for a synthetic folder path. */
export function newFolderId(
  randomUUID: (() => string) | undefined,
  now: () => number,
  random: () => number = Math.random,
): string {
  if (randomUUID) return randomUUID();
  return random().toString(36).slice(2) + now().toString(36);
}
