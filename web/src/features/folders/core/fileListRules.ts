// What the file list may do for a folder, and how its long-running actions report.
import type { CopyProgress } from './copyIntoFolder';
import type { SyncMode } from './types';

export interface FileListAbilities {
  hasFiles: boolean;
  privateFolder: boolean;
  canUpload: boolean;
  receiveOnly: boolean;
  /** The upload button is there but refuses (receive-only folders, and folders that are missing). */
  uploadDisabled: boolean;
  /** Why it refuses, shown as its tooltip. */
  uploadHint: 'folderMissingRow' | 'uploadReceiveOnlyHint' | null;
  /** The hidden file input exists. */
  hasFileInput: boolean;
  canDelete: boolean;
}

export function fileListAbilities(input: {
  totalCount: number;
  localPath: string | null;
  mode: SyncMode;
  hasBridge: boolean;
  bridgeDeletes: boolean;
  isPrivateFolder: (path: string) => boolean;
  /** The folder is missing: nothing is written into it or deleted there until it is back. */
  missing?: boolean;
}): FileListAbilities {
  const privateFolder = !!input.localPath && input.isPrivateFolder(input.localPath);
  const canUpload = !!input.localPath && (privateFolder || input.hasBridge);
  const receiveOnly = input.mode === 'receive_only';
  const missing = input.missing === true;
  return {
    hasFiles: input.totalCount > 0,
    privateFolder,
    canUpload,
    receiveOnly,
    uploadDisabled: receiveOnly || missing,
    uploadHint: missing ? 'folderMissingRow' : receiveOnly ? 'uploadReceiveOnlyHint' : null,
    hasFileInput: canUpload && !receiveOnly && !missing,
    canDelete: !!input.localPath && input.bridgeDeletes && !missing,
  };
}

export function uploadPercent(p: CopyProgress): number {
  const fraction = p.fileTotalBytes === 0 ? 1 : p.fileBytesSent / p.fileTotalBytes;
  const value = Math.round(((p.fileIndex + fraction) / p.fileCount) * 100);
  return Math.min(100, Math.max(0, value));
}

export interface BulkDeleteDeps {
  deleteOne(id: string): Promise<void>;
  /** Told once at the end, whatever failed. */
  afterChange(): Promise<void> | void;
  progress(done: number, total: number): void;
  warn(...args: unknown[]): void;
}

/** Deletes each id in order, going on after failures; answers how many failed. */
export async function deleteSelection(ids: readonly string[], deps: BulkDeleteDeps): Promise<number> {
  let failed = 0;
  deps.progress(0, ids.length);
  for (let i = 0; i < ids.length; i++) {
    try {
      await deps.deleteOne(ids[i]);
    } catch (error) {
      failed += 1;
      deps.warn('Failed to delete file:', ids[i], error);
    }
    deps.progress(i + 1, ids.length);
  }
  try {
    await deps.afterChange();
  } catch (error) {
    deps.warn('[nuvok] telling the sync about deletions failed', error);
  }
  return failed;
}

/** Drops ids no longer shown; the same set back when nothing went. */
export function keepShown(selected: ReadonlySet<string>, rows: readonly { id: string }[]): ReadonlySet<string> {
  if (selected.size === 0) return selected;
  const present = new Set(rows.map((r) => r.id));
  let dropped = false;
  for (const id of selected) if (!present.has(id)) dropped = true;
  if (!dropped) return selected;
  return new Set([...selected].filter((id) => present.has(id)));
}

export function selectionState(selected: ReadonlySet<string>, rows: readonly { id: string }[]): 'all' | 'some' | 'none' {
  if (selected.size === 0) return 'none';
  const n = rows.filter((r) => selected.has(r.id)).length;
  if (rows.length > 0 && n === rows.length) return 'all';
  return n > 0 ? 'some' : 'none';
}
