import { describe, expect, it } from 'vitest';
import { boundPaths, overlappingFolder } from './pathOverlap';
import type { PairedDeviceView } from './types';

const local = (localPath: string) => ({ localPath, mode: 'send_receive' as const, autoDeleteSeconds: null, trashRetentionDays: null });
const devices: PairedDeviceView[] = [
  {
    id: 'A',
    name: 'A',
    online: true,
    folders: [
      { id: 1, label: 'Docs', status: 'accepted', amProposer: true, createdAt: '', myLocal: local('/home/u/Nu-Vok/A/Docs'), files: [] },
      { id: 2, label: 'Pending', status: 'pending', amProposer: false, createdAt: '', myLocal: null, files: [] },
    ],
  },
  {
    id: 'B',
    name: 'B',
    online: false,
    folders: [{ id: 3, label: 'Win', status: 'accepted', amProposer: false, createdAt: '', myLocal: local('C:\\Users\\u\\Photos\\'), files: [] }],
  },
];

describe('overlapping local paths', () => {
  const bound = boundPaths(devices);

  it.each([
    ['/home/u/Nu-Vok/A/Docs', 1],
    ['/home/u/Nu-Vok/A/Docs/', 1],
    ['/home/u/Nu-Vok/A/Docs/inner', 1],
    ['/home/u/Nu-Vok', 1],
    ['c:/users/u/Photos/2024', 3],
    ['C:\\Users\\u\\Photos', 3],
  ])('refuses %s (folder %s holds it)', (path, id) => {
    expect(overlappingFolder(path, 99, bound)?.folderId).toBe(id);
  });

  it.each(['/home/u/Nu-Vok/A/Docs2', '/home/u/Nu-Vok/A/Doc', 'C:\\Users\\u\\Photos2', '   '])('accepts %s', (path) => {
    expect(overlappingFolder(path, 99, bound)).toBeNull();
  });

  it('does not hold a folder against itself', () => {
    expect(overlappingFolder('/home/u/Nu-Vok/A/Docs', 1, bound)).toBeNull();
  });
});
