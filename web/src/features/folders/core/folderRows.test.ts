import { describe, expect, it, vi } from 'vitest';
import { chooseSelectedFolder, countByKind, rowBadge, shownFiles, syncedCount } from './folderRows';
import type { FileState } from './types';

const row = (id: string, status: FileState['status'], updatedAt = '2025-01-01T00:00:00Z'): FileState => ({ id, name: id, size: 1, status, updatedAt });

describe('folder rows', () => {
  it('two conflicts and a download show the red badge with 2 and no blue one', () => {
    expect(rowBadge([row('a', 'conflict'), row('b', 'conflict'), row('c', 'downloading')])).toEqual({ kind: 'conflict', count: 2 });
    expect(rowBadge([row('a', 'uploading'), row('b', 'downloading'), row('c', 'synced')])).toEqual({ kind: 'transfer', count: 2 });
    expect(rowBadge([row('a', 'synced')])).toBeNull();
    expect(syncedCount([row('a', 'synced'), row('b', 'pending')])).toBe(1);
  });

  it('counts folders by kind', () => {
    const f = (status: string, amProposer: boolean) => ({ id: 1, label: '', status, amProposer, createdAt: '', myLocal: null, files: [] });
    expect(countByKind([f('accepted', true), f('pending', true), f('pending', false), f('pending', false)])).toEqual({ active: 1, outgoing: 1, incoming: 2 });
  });

  it('sorts newest first and keeps names holding the search text, untrimmed and case-blind', () => {
    const files = [row('Report.pdf', 'synced', '2025-01-01T00:00:00Z'), row('notes.txt', 'synced', '2025-03-01T00:00:00Z'), row('old report', 'synced', 'bad')];
    expect(shownFiles(files, '').map((f) => f.id)).toEqual(['notes.txt', 'Report.pdf', 'old report']);
    expect(shownFiles(files, '  ').map((f) => f.id)).toHaveLength(3);
    expect(shownFiles(files, 'REPORT').map((f) => f.id)).toEqual(['Report.pdf', 'old report']);
    expect(shownFiles(files, ' report').map((f) => f.id)).toEqual(['old report']);
  });

  // A large folder's rows come once a second while it syncs: sorting them each
  // time made a long first sync cost the page quadratic time.
  it('orders rows that come again with their times unchanged without sorting them again, and sorts once a time changes', () => {
    const day = (d: number) => `2025-01-${String(d).padStart(2, '0')}T00:00:00Z`;
    const first = [row('a', 'pending', day(2)), row('b', 'pending', day(9)), row('c', 'pending', day(2)), row('d', 'pending', day(5))];
    const sorted = (files: FileState[]) => shownFiles(files, '').map((f) => f.id);
    expect(sorted(first)).toEqual(['b', 'd', 'a', 'c']);
    const sorts = vi.spyOn(Array.prototype, 'sort');
    try {
      // New row objects (statuses changed), the same times in the same places.
      const again: FileState[] = first.map((f) => ({ ...f, status: 'synced' }));
      const shown = shownFiles(again, '');
      expect(shown.map((f) => f.id)).toEqual(['b', 'd', 'a', 'c']);
      expect(shown.every((f) => again.includes(f))).toBe(true);
      expect(sorts).not.toHaveBeenCalled();
      // One row's time changed: sorted again.
      expect(sorted([again[0], again[1], { ...again[2], updatedAt: day(20) }, again[3]])).toEqual(['c', 'b', 'd', 'a']);
      expect(sorts).toHaveBeenCalledTimes(1);
      // A row more.
      expect(sorted([...first, row('e', 'synced', day(1))])).toEqual(['b', 'd', 'a', 'c', 'e']);
    } finally {
      sorts.mockRestore();
    }
  });

  it('selects the current folder, else the remembered one, else the first', () => {
    const folders = [{ id: 4 }, { id: 9 }];
    expect(chooseSelectedFolder(folders, 9, 4)).toBe(9);
    expect(chooseSelectedFolder(folders, 3, 4)).toBe(4);
    expect(chooseSelectedFolder(folders, null, 77)).toBe(4);
    expect(chooseSelectedFolder([], null, 4)).toBeNull();
  });
});
