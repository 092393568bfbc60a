import { describe, expect, it } from 'vitest';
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

  it('selects the current folder, else the remembered one, else the first', () => {
    const folders = [{ id: 4 }, { id: 9 }];
    expect(chooseSelectedFolder(folders, 9, 4)).toBe(9);
    expect(chooseSelectedFolder(folders, 3, 4)).toBe(4);
    expect(chooseSelectedFolder(folders, null, 77)).toBe(4);
    expect(chooseSelectedFolder([], null, 4)).toBeNull();
  });
});
