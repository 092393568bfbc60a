import { followPatches } from '../core/manifestIndex';
import type { Manifest, ManifestEntry } from '../core/types';

// Names one device can hold and another cannot. A name on a disk is a file
// or a folder, never both: when one device has a file where another has a
// folder of the same name, the folder wins on every device (a file there is
// never pulled over it, and a file in its way goes to the trash), so the
// devices settle instead of failing at each attempt. And on a disk that folds
// case, two names that differ only in case are one.

// Both indexes are built once per manifest and follow the entries a download
// patches into the local one; a manifest that grew otherwise is looked at
// again. Rebuilding them for every file received made a folder of many small
// files cost quadratic time.
const folderCache = new WeakMap<Manifest, { length: number; names: Set<string> }>();
const foldedCache = new WeakMap<Manifest, { length: number; names: Map<string, ManifestEntry> }>();

const addFoldersOf = (names: Set<string>, id: string) => {
  for (let i = id.indexOf('/'); i > 0; i = id.indexOf('/', i + 1)) names.add(id.slice(0, i));
};

followPatches((m, e, lengthBefore) => {
  const folders = folderCache.get(m);
  // A deletion may leave a folder empty: only a full walk can tell.
  if (folders && folders.length === lengthBefore && e.deleted !== true) {
    addFoldersOf(folders.names, e.id);
    folders.length = m.length;
  } else folderCache.delete(m);
  const folded = foldedCache.get(m);
  if (folded && folded.length === lengthBefore && e.deleted !== true) {
    folded.names.set(e.id.toLowerCase(), e);
    folded.length = m.length;
  } else foldedCache.delete(m);
});

/** Every folder above a live file of the manifest. */
export function liveFolders(m: Manifest): Set<string> {
  const hit = folderCache.get(m);
  if (hit && hit.length === m.length) return hit.names;
  const names = new Set<string>();
  for (const e of m) if (e.deleted !== true && typeof e.id === 'string') addFoldersOf(names, e.id);
  folderCache.set(m, { length: m.length, names });
  return names;
}

/** The nearest name above `path` that is a live file here, or null. */
export function fileAbove(local: Map<string, ManifestEntry>, path: string): string | null {
  for (let i = path.indexOf('/'); i > 0; i = path.indexOf('/', i + 1)) {
    const e = local.get(path.slice(0, i));
    if (e && e.deleted !== true) return e.id;
  }
  return null;
}

/** The live entry whose name is `path` in another case, or undefined. */
export function otherCase(m: Manifest, path: string): ManifestEntry | undefined {
  let hit = foldedCache.get(m);
  if (!hit || hit.length !== m.length) {
    const names = new Map<string, ManifestEntry>();
    for (const e of m) if (e.deleted !== true && typeof e.id === 'string') names.set(e.id.toLowerCase(), e);
    foldedCache.set(m, (hit = { length: m.length, names }));
  }
  const e = hit.names.get(path.toLowerCase());
  return e && e.id !== path ? e : undefined;
}
