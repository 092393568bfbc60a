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
    // Only a running transfer or a conflict carries over to the new rows.
    if (prev.status === 'synced' || prev.status === 'pending') continue;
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

/**
 * One folder's rows. A transfer changes one row many times (progress per
 * chunk); copying every row for each change made many small files cost
 * quadratic time. Rows handed out are never changed afterwards: the first
 * change after handing them out works on a copy.
 */
export class RowTable {
  private list: FileState[];
  private at: Map<string, number> | null = null;
  private handedOut = true;

  constructor(rows: FileState[] = []) {
    this.list = rows;
  }

  /** The rows as they are now; later changes do not show in the array returned. */
  rows(): FileState[] {
    this.handedOut = true;
    return this.list;
  }

  private indexOf(path: string): number {
    if (!this.at) {
      this.at = new Map();
      for (let i = 0; i < this.list.length; i++) this.at.set(this.list[i].id, i);
    }
    return this.at.get(path) ?? -1;
  }

  get size(): number {
    return this.list.length;
  }

  row(path: string): FileState | undefined {
    const i = this.indexOf(path);
    return i < 0 ? undefined : this.list[i];
  }

  status(path: string): FileStatus | undefined {
    const i = this.indexOf(path);
    return i < 0 ? undefined : this.list[i].status;
  }

  /** Change one row's status and progress; false when there is no such row, or it reads so already. */
  setStatus(path: string, status: FileStatus, progress?: number): boolean {
    const i = this.indexOf(path);
    if (i < 0) return false;
    const row = this.list[i];
    if (row.status === status && row.progress === progress) return false;
    if (this.handedOut) {
      this.list = this.list.slice();
      this.handedOut = false;
    }
    // No progress is an undefined one (deleting the key would slow the row down).
    this.list[i] = { ...this.list[i], status, progress };
    return true;
  }
}
