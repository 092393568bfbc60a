import { describe, expect, it } from 'vitest';
import { buildFileRows, statusBadges } from './fileStates';
import type { FileState, ManifestEntry } from './types';

const E = (id: string, hash: string, over: Partial<ManifestEntry> = {}): ManifestEntry => ({ id, name: id, size: 1, hash, updatedAt: '2025-01-01T00:00:00.000Z', deleted: false, ...over });
const ctx = { canReceive: true, channelOpen: true, downloadRunning: () => true };
const statuses = (rows: FileState[]) => Object.fromEntries(rows.map((r) => [r.id, r.progress === undefined ? r.status : `${r.status} ${r.progress}`]));

describe('file rows', () => {
  it('shows what is here as synced, what only the peer has as pending, and hides local deletions', () => {
    const peer = [E('both.txt', 'h1'), E('differs.txt', 'peer'), E('peer-only.txt', 'h3'), E('deleted-here.txt', 'h4'), E('peer-deleted.txt', 'h5', { deleted: true })];
    const local = [E('differs.txt', 'mine'), E('both.txt', 'h1'), E('local-only.txt', 'h6'), E('deleted-here.txt', 'h4', { deleted: true })];
    const rows = buildFileRows(peer, local, [], ctx);
    expect(rows.map((r) => r.id)).toEqual(['both.txt', 'differs.txt', 'peer-only.txt', 'local-only.txt']);
    expect(statuses(rows)).toEqual({ 'both.txt': 'synced', 'differs.txt': 'synced', 'peer-only.txt': 'pending', 'local-only.txt': 'synced' });
    expect(buildFileRows(peer, local, [], { ...ctx, canReceive: false }).map((r) => r.id)).toEqual(['differs.txt', 'both.txt', 'local-only.txt']);
  });

  it('carries transient states only while the versions still disagree', () => {
    const prev: FileState[] = [
      { id: 'dl.txt', name: 'dl.txt', size: 1, status: 'downloading', progress: 40, updatedAt: '' },
      { id: 'up.txt', name: 'up.txt', size: 1, status: 'uploading', progress: 70, updatedAt: '' },
      { id: 'bad.txt', name: 'bad.txt', size: 1, status: 'conflict', progress: 5, updatedAt: '' },
      { id: 'fixed.txt', name: 'fixed.txt', size: 1, status: 'conflict', updatedAt: '' },
    ];
    const peer = [E('dl.txt', 'new'), E('up.txt', 'x'), E('bad.txt', 'p'), E('fixed.txt', 'same')];
    const local = [E('up.txt', 'y'), E('bad.txt', 'l'), E('fixed.txt', 'same')];
    expect(statuses(buildFileRows(peer, local, prev, ctx))).toEqual({ 'dl.txt': 'downloading 40', 'up.txt': 'uploading 70', 'bad.txt': 'conflict', 'fixed.txt': 'synced' });
    expect(statuses(buildFileRows(peer, local, prev, { ...ctx, channelOpen: false }))).toMatchObject({ 'dl.txt': 'pending', 'up.txt': 'synced' });
  });

  it('adds a fixed expiry and nothing for a null one', () => {
    const rows = buildFileRows([], [E('a', 'h'), E('b', 'h')], [], {
      ...ctx,
      indexEntry: (p) => ({ name: p, size: 1, hash: 'h', updatedAt: '', retentionResolved: true, expiresAt: p === 'a' ? '2030-01-01T00:00:00.000Z' : null }),
    });
    expect(rows.map((r) => r.expiresAt)).toEqual(['2030-01-01T00:00:00.000Z', undefined]);
  });

  it('has a badge for every status', () => {
    expect(Object.fromEntries(Object.entries(statusBadges).map(([k, b]) => [k, [b.labelKey, b.label, b.icon]]))).toEqual({
      synced: ['statusSynced', 'Synced', 'check'],
      uploading: ['statusUploading', 'Uploading', 'arrow-up'],
      downloading: ['statusDownloading', 'Downloading', 'arrow-down'],
      pending: ['statusPending', 'Pending', 'clock'],
      conflict: ['statusConflict', 'Conflict', 'triangle-alert'],
    });
  });
});
