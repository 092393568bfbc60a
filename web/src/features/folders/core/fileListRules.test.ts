import { describe, expect, it } from 'vitest';
import { deleteSelection, fileListAbilities, keepShown, selectionState, uploadPercent } from './fileListRules';
import { streamFileViaBridge, type ByteSink } from './streamDownload';

describe('what the file list allows', () => {
  const base = { totalCount: 2, localPath: '/f', mode: 'send_receive' as const, hasBridge: true, bridgeDeletes: true, isPrivateFolder: (p: string) => p.startsWith('nuvok-opfs://') };

  it('a receive-only folder shows a refusing upload button and no file input', () => {
    const a = fileListAbilities({ ...base, mode: 'receive_only' });
    expect([a.canUpload, a.uploadDisabled, a.hasFileInput]).toEqual([true, true, false]);
  });

  it.each([
    ['two-way with a bridge', {}, { canUpload: true, hasFileInput: true, canDelete: true }],
    ['no local path', { localPath: null }, { canUpload: false, hasFileInput: false, canDelete: false }],
    ['no bridge, private folder', { hasBridge: false, bridgeDeletes: false, localPath: 'nuvok-opfs://x' }, { canUpload: true, hasFileInput: true, canDelete: false }],
    ['no bridge, ordinary folder', { hasBridge: false, bridgeDeletes: false }, { canUpload: false, hasFileInput: false, canDelete: false }],
  ])('%s', (_, patch, expected) => {
    const a = fileListAbilities({ ...base, ...patch });
    expect({ canUpload: a.canUpload, hasFileInput: a.hasFileInput, canDelete: a.canDelete }).toEqual(expected);
  });

  it('counts an empty file as fully sent and keeps the percent within 0..100', () => {
    expect(uploadPercent({ fileIndex: 0, fileCount: 1, fileName: 'e', fileBytesSent: 0, fileTotalBytes: 0 })).toBe(100);
    expect(uploadPercent({ fileIndex: 1, fileCount: 4, fileName: 'b', fileBytesSent: 50, fileTotalBytes: 100 })).toBe(38);
    expect(uploadPercent({ fileIndex: 3, fileCount: 3, fileName: 'b', fileBytesSent: 1, fileTotalBytes: 1 })).toBe(100);
  });
});

describe('bulk delete', () => {
  it('goes on after a failure, reports progress and tells the sync once', async () => {
    const progress: string[] = [];
    const deleted: string[] = [];
    let told = 0;
    const failed = await deleteSelection(['a', 'b'], {
      deleteOne: async (id) => {
        if (id === 'a') throw new Error('locked');
        deleted.push(id);
      },
      afterChange: () => void (told += 1),
      progress: (d, t) => progress.push(`${d}/${t}`),
      warn: () => {},
    });
    expect(failed).toBe(1);
    expect(deleted).toEqual(['b']);
    expect(progress).toEqual(['0/2', '1/2', '2/2']);
    expect(told).toBe(1);
  });

  it('drops vanished rows from the selection, keeping the same set when nothing went', () => {
    const sel = new Set(['a', 'b']);
    expect(keepShown(sel, [{ id: 'a' }, { id: 'b' }, { id: 'c' }])).toBe(sel);
    expect([...keepShown(sel, [{ id: 'b' }])]).toEqual(['b']);
    expect(selectionState(sel, [{ id: 'a' }, { id: 'b' }])).toBe('all');
    expect(selectionState(sel, [{ id: 'a' }, { id: 'c' }])).toBe('some');
    expect(selectionState(new Set(), [])).toBe('none');
  });
});

describe('downloading through the bridge', () => {
  function sink() {
    const pieces: number[] = [];
    const events: string[] = [];
    const s: ByteSink = {
      write: async (b) => void pieces.push(b.length),
      close: async () => void events.push('close'),
      abort: async () => void events.push('abort'),
    };
    return { s, pieces, events };
  }
  const reader = (size: number, opts: { nullAt?: number; failAt?: number } = {}) => {
    const asked: Array<[number, number]> = [];
    const read = async ({ offset, size: n }: { offset: number; size: number }) => {
      asked.push([offset, n]);
      if (offset === opts.failAt) throw 'read error';
      if (offset === opts.nullAt) return null;
      return Buffer.alloc(Math.min(n, size - offset), 7).toString('base64');
    };
    return { read, asked };
  };

  it('passes 256 KiB pieces on one at a time and offers the file at the end', async () => {
    const { read, asked } = reader(600_000);
    const { s, pieces, events } = sink();
    expect(await streamFileViaBridge(read, '/f', 'a', 600_000, s)).toBe(600_000);
    expect(asked).toEqual([[0, 262_144], [262_144, 262_144], [524_288, 75_712]]);
    expect(pieces).toEqual([262_144, 262_144, 75_712]);
    expect(events).toEqual(['close']);
  });

  it('stops at the first empty piece and offers what was read', async () => {
    const { read } = reader(600_000, { nullAt: 262_144 });
    const { s, pieces, events } = sink();
    expect(await streamFileViaBridge(read, '/f', 'a', 600_000, s)).toBe(262_144);
    expect(pieces).toEqual([262_144]);
    expect(events).toEqual(['close']);
  });

  it('aborts the sink and raises a read failure', async () => {
    const { read } = reader(600_000, { failAt: 262_144 });
    const { s, events } = sink();
    await expect(streamFileViaBridge(read, '/f', 'a', 600_000, s)).rejects.toBe('read error');
    expect(events).toEqual(['abort']);
  });
});
