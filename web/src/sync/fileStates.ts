import { manifestById } from './manifestIndex';
import type { FileState, FileStatus, IndexEntry, Manifest } from './types';

export interface StatusBadge {
  labelKey: string;
  label: string;
  icon: string;
  className: string;
}

export const statusBadges: Record<FileStatus, StatusBadge> = {
  synced: { labelKey: 'statusSynced', label: 'Synced', icon: 'check', className: 'text-green-700 bg-green-50 border-green-200' },
  uploading: { labelKey: 'statusUploading', label: 'Uploading', icon: 'arrow-up', className: 'text-sky-700 bg-sky-50 border-sky-200' },
  downloading: { labelKey: 'statusDownloading', label: 'Downloading', icon: 'arrow-down', className: 'text-cyan-700 bg-cyan-50 border-cyan-200' },
  pending: { labelKey: 'statusPending', label: 'Pending', icon: 'clock', className: 'text-amber-700 bg-amber-50 border-amber-200' },
  conflict: { labelKey: 'statusConflict', label: 'Conflict', icon: 'triangle-alert', className: 'text-red-700 bg-red-50 border-red-200' },
};

export interface RowContext {
  canReceive: boolean;
  channelOpen: boolean;
  downloadRunning: (path: string) => boolean;
  indexEntry?: (path: string) => IndexEntry | undefined;
}

/** Rebuild a folder's rows from the peer's and the local manifest. */
export function buildFileRows(peer: Manifest, local: Manifest, previous: FileState[], ctx: RowContext): FileState[] {
  const rows = new Map<string, FileState>();
  const localById = manifestById(local);
  const localLive = { get: (id: string) => { const e = localById.get(id); return e && !e.deleted ? e : undefined; } };
  const peerById = manifestById(peer);
  if (ctx.canReceive) {
    for (const p of peer) {
      if (p.deleted) continue;
      const l = localLive.get(p.id);
      rows.set(p.id, { id: p.id, name: p.name, size: p.size, status: l && l.hash === p.hash ? 'synced' : 'pending', updatedAt: p.updatedAt });
    }
  }
  for (const l of local) {
    if (l.deleted) rows.delete(l.id);
    else rows.set(l.id, { id: l.id, name: l.name, size: l.size, status: 'synced', updatedAt: l.updatedAt });
  }
  for (const prev of previous) {
    const row = rows.get(prev.id);
    if (!row) continue;
    const l = localLive.get(prev.id);
    const p = peerById.get(prev.id);
    const agree = !!l && !!p && p.hash === l.hash;
    const agreeLive = agree && !p!.deleted;
    if (prev.status === 'downloading' && !agree && ctx.channelOpen && ctx.downloadRunning(prev.id)) {
      row.status = 'downloading';
      if (prev.progress !== undefined) row.progress = prev.progress;
    } else if (prev.status === 'uploading' && !agreeLive && ctx.channelOpen) {
      row.status = 'uploading';
      if (prev.progress !== undefined) row.progress = prev.progress;
    } else if (prev.status === 'conflict' && !agreeLive) {
      row.status = 'conflict';
    }
  }
  if (ctx.indexEntry) {
    for (const row of rows.values()) {
      const e = ctx.indexEntry(row.id);
      if (e?.retentionResolved && e.expiresAt) row.expiresAt = e.expiresAt;
    }
  }
  return [...rows.values()];
}

/** Change one row's status and progress; rows that do not exist stay absent. */
export function withRowStatus(rows: FileState[], path: string, status: FileStatus, progress?: number): FileState[] | null {
  const at = rows.findIndex((r) => r.id === path);
  if (at < 0) return null;
  const next = rows.slice();
  const row: FileState = { ...rows[at], status };
  if (progress === undefined) delete row.progress;
  else row.progress = progress;
  next[at] = row;
  return next;
}
