// What a folder row and the details panel show, derived from the folder alone.
import type { FileState, SharedFolderView } from './types';
import { folderKind } from './types';
import { tallyFiles } from '../../../shared/session/fileTally';

export type RowBadge = { kind: 'conflict' | 'transfer'; count: number } | null;

export function rowBadge(files: readonly FileState[]): RowBadge {
  const { conflicts, moving } = tallyFiles(files);
  if (conflicts > 0) return { kind: 'conflict', count: conflicts };
  return moving > 0 ? { kind: 'transfer', count: moving } : null;
}

export function syncedCount(files: readonly FileState[]): number {
  return tallyFiles(files).synced;
}

export function countByKind(folders: readonly SharedFolderView[]): { active: number; incoming: number; outgoing: number } {
  const out = { active: 0, incoming: 0, outgoing: 0 };
  for (const f of folders) out[folderKind(f)] += 1;
  return out;
}

const timeOf = (iso: string): number => {
  const t = Date.parse(iso);
  return Number.isFinite(t) ? t : -Infinity;
};
/** Rows that did not change come back as the same objects: each one's time is read once. */
const rowTimes = new WeakMap<FileState, number>();
const rowTime = (file: FileState): number => {
  let t = rowTimes.get(file);
  if (t === undefined) rowTimes.set(file, (t = timeOf(file.updatedAt)));
  return t;
};

/**
 * The last sort: the rows it took and their order. The rows of a large folder
 * come again once a second while it syncs, nearly all of them the same
 * objects in the same places: their order is then known without sorting.
 */
let lastSort: { kept: readonly FileState[]; order: Uint32Array } | null = null;

/** Newest first, kept when the name holds the search text (blank keeps all). */
export function shownFiles(files: readonly FileState[], query: string): FileState[] {
  const needle = query.trim() === '' ? null : query.toLowerCase();
  const kept = needle === null ? files : files.filter((f) => f.name.toLowerCase().includes(needle));
  const last = lastSort;
  if (last && last.kept.length === kept.length && sameTimesInPlace(last.kept, kept)) {
    lastSort = { kept, order: last.order };
    return Array.from(last.order, (i) => kept[i]);
  }
  // Each time read once: a large folder sorts in a blink, not in hundreds of thousands of date parses.
  const timed = kept.map((file, i) => ({ file, i, at: rowTime(file) }));
  timed.sort((a, b) => b.at - a.at || a.i - b.i);
  lastSort = { kept, order: Uint32Array.from(timed, (t) => t.i) };
  return timed.map((t) => t.file);
}

/** Whether each place holds a row of the same time (the same row, or one whose time did not change). */
function sameTimesInPlace(before: readonly FileState[], now: readonly FileState[]): boolean {
  for (let i = 0; i < now.length; i++) {
    const a = before[i];
    const b = now[i];
    if (a !== b && a.updatedAt !== b.updatedAt && rowTime(a) !== rowTime(b)) return false;
  }
  return true;
}

/** Which folder the dialog shows: the current one while it exists, else the remembered, else the first. */
export function chooseSelectedFolder(
  folders: readonly Pick<SharedFolderView, 'id'>[],
  current: number | null,
  remembered: number | null,
): number | null {
  if (current !== null && folders.some((f) => f.id === current)) return current;
  if (remembered !== null && folders.some((f) => f.id === remembered)) return remembered;
  return folders[0]?.id ?? null;
}
