// Names inside a sync folder that belong to the system and are never synced.

export const MARKER_NAME = 'Nu-Vok (do not delete).txt';
export const STATE_FILE_NAME = '.nuvok-index.json';
export const TRASH_DIR = '.nuvok-trash';
export const PART_SUFFIX = '.nuvok-part';

export const isMarker = (id: string, name?: string): boolean => id === MARKER_NAME || name === MARKER_NAME;

export const isPartFile = (id: string, name?: string): boolean =>
  id.endsWith(PART_SUFFIX) || (name !== undefined && name.endsWith(PART_SUFFIX));

export function isStateFile(id: string, name?: string): boolean {
  const n = name ?? id;
  return n === STATE_FILE_NAME || n.startsWith(STATE_FILE_NAME + '.');
}

export const isTrashPath = (id: string): boolean => id === TRASH_DIR || id.startsWith(TRASH_DIR + '/');

export function baseName(path: string): string {
  const i = path.lastIndexOf('/');
  return i < 0 ? path : path.slice(i + 1);
}

/**
 * Full internal test. Without a name, the last component of the path stands
 * in for it so a reserved name in a sub-folder is caught as well.
 */
export function isInternalPath(id: string, name?: string): boolean {
  const n = name ?? baseName(id);
  return (
    isMarker(id, n) ||
    isPartFile(id, n) ||
    isStateFile(id, n) ||
    isStateFile(id, baseName(id)) ||
    isTrashPath(id)
  );
}

/** Paths a peer could use to climb out of the folder or name it oddly. */
export function isUnsafeRelativePath(id: string): boolean {
  if (typeof id !== 'string' || id === '') return true;
  if (id.startsWith('/') || id.includes('\\') || id.includes('\0')) return true;
  if (/^[A-Za-z]:/.test(id)) return true;
  return id.split('/').some((c) => c === '' || c === '.' || c === '..');
}
