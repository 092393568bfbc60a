import { errorName, type DirectoryHandleLike, type FileHandleLike } from './fsHandles';
import { pathSegments } from './webPaths';

export interface FoundFile {
  file: FileHandleLike;
  /** The folders walked, root first, each with the name it has in its parent. */
  folders: Array<{ parent: DirectoryHandleLike; name: string; handle: DirectoryHandleLike }>;
  parent: DirectoryHandleLike;
  name: string;
}

/** Walks to a folder below `root`, creating missing folders when asked; null when a step fails. */
export async function findFolder(
  root: DirectoryHandleLike,
  segments: string[],
  create: boolean,
): Promise<DirectoryHandleLike | null> {
  let dir = root;
  try {
    for (const name of segments) dir = await dir.getDirectoryHandle(name, { create });
    return dir;
  } catch {
    return null;
  }
}

/** Errors that mean there is no file at a path: it is missing, or something else is there. */
export const isNoFileError = (error: unknown): boolean => {
  const name = errorName(error);
  return name === 'NotFoundError' || name === 'TypeMismatchError';
};

/**
 * Finds a file by its relative path, creating folders and the file when
 * asked; null when a step fails. `strict`: only when there is no such file;
 * any other failure is thrown.
 */
export async function findFile(
  root: DirectoryHandleLike,
  relativePath: string,
  create: boolean,
  strict = false,
): Promise<FoundFile | null> {
  const segments = pathSegments(relativePath);
  if (!segments) return null;
  const name = segments[segments.length - 1];
  const folders: FoundFile['folders'] = [];
  let dir = root;
  try {
    for (const folderName of segments.slice(0, -1)) {
      const next = await dir.getDirectoryHandle(folderName, { create });
      folders.push({ parent: dir, name: folderName, handle: next });
      dir = next;
    }
    const file = await dir.getFileHandle(name, { create });
    return { file, folders, parent: dir, name };
  } catch (error) {
    if (strict && !isNoFileError(error)) throw error;
    return null;
  }
}

export async function isEmptyFolder(dir: DirectoryHandleLike): Promise<boolean> {
  for await (const _entry of dir.values()) return false;
  return true;
}
