// Two shared folders bound to the same local folder, or one inside the other,
// would each see the other's files as their own and delete them in turn. Such
// a path is refused before it is accepted or saved.
import type { PairedDeviceView } from './types';

export interface BoundPath {
  folderId: number;
  label: string;
  localPath: string;
}

/** Separators compared loosely; Windows paths (with a drive letter) without regard to case. */
function comparable(path: string): string {
  let p = path.trim().replace(/\\/g, '/');
  if (/^[a-zA-Z]:\//.test(p)) p = p.toLowerCase();
  while (p.length > 1 && p.endsWith('/') && !/^[a-z]:\/$/.test(p) && !p.endsWith('://')) p = p.slice(0, -1);
  return p;
}

function contains(outer: string, inner: string): boolean {
  if (outer === inner) return true;
  const base = outer.endsWith('/') ? outer : `${outer}/`;
  return inner.startsWith(base);
}

/** The local paths of this device's folders, across every paired device. */
export function boundPaths(devices: readonly PairedDeviceView[]): BoundPath[] {
  const out: BoundPath[] = [];
  for (const device of devices) {
    for (const folder of device.folders) {
      const localPath = folder.myLocal?.localPath;
      if (localPath) out.push({ folderId: folder.id, label: folder.label, localPath });
    }
  }
  return out;
}

/** The first other folder whose path is the same as, inside or around `path`. */
export function overlappingFolder(path: string, folderId: number | null, bound: readonly BoundPath[]): BoundPath | null {
  const mine = comparable(path);
  if (mine === '') return null;
  for (const other of bound) {
    if (other.folderId === folderId) continue;
    const theirs = comparable(other.localPath);
    if (contains(mine, theirs) || contains(theirs, mine)) return other;
  }
  return null;
}
