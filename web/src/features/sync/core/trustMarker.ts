// The trust marker: a small file at the top of every bound folder that proves
// the listed folder is the synced one and carries the folder's identity.

export interface FolderMarker {
  nuvokFolderMarker: true;
  version: 1;
  folderId: number;
  folderUuid: string | null;
  createdBy: string;
  createdAt: string;
}

const MARKER_PREAMBLE = [
  'هذا الملف يخص برنامج Nu-Vok للمزامنة — لا تحذفه ولا تنقله ولا تعيد تسميته.',
  'This file belongs to Nu-Vok sync — do not delete, move, or rename it.',
  'It lets Nu-Vok verify the folder is mounted and prevents accidental',
  'mass-deletion when a drive is offline. It never leaves this device.',
  '',
];

export function markerText(m: Omit<FolderMarker, 'nuvokFolderMarker' | 'version'>): string {
  const obj: FolderMarker = {
    nuvokFolderMarker: true,
    version: 1,
    folderId: m.folderId,
    folderUuid: m.folderUuid,
    createdBy: m.createdBy,
    createdAt: m.createdAt,
  };
  return [...MARKER_PREAMBLE, JSON.stringify(obj, null, 2), ''].join('\n');
}

/** Readers use only the JSON: from the last "{" to the end. */
export function parseMarker(text: string): Record<string, unknown> | null {
  const at = text.lastIndexOf('{');
  if (at < 0) return null;
  try {
    const v = JSON.parse(text.slice(at));
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export function nonEmptyText(v: unknown): string | null {
  return typeof v === 'string' && v !== '' ? v : null;
}

export function randomUuid(random: () => number = Math.random): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (c?.randomUUID) return c.randomUUID();
  const hex = (n: number) => Array.from({ length: n }, () => Math.floor(random() * 16).toString(16)).join('');
  const variant = '89ab'[Math.floor(random() * 4)];
  return `${hex(8)}-${hex(4)}-4${hex(3)}-${variant}${hex(3)}-${hex(12)}`;
}
