import { describe, expect, it } from 'vitest';
import type { PairedDevice, SessionFileRow, SharedFolder } from '../../../shared/session/sessionState';
import { pairedDevice, sharedFolder } from '../../../shared/testing/sessionFixtures';
import { cardFigures, readViewMode } from './cardFigures';

const row = (status: SessionFileRow['status'], name = 'f', progress?: number): SessionFileRow => ({ id: name, name, size: 1, status, updatedAt: '', progress });
const folder = (id: number, files: SessionFileRow[], status: SharedFolder['status'] = 'accepted', amProposer = false): SharedFolder =>
  sharedFolder(id, { files, status, amProposer });
const device = (folders: SharedFolder[]): PairedDevice => pairedDevice(folders);

describe('card figures', () => {
  it.each([
    ['no folder', [], { state: 'synced', figure: 100, files: 0, accepted: 0 }],
    ['two synced of three', [folder(1, [row('synced'), row('synced'), row('pending')])], { state: 'synced', figure: 67, files: 3 }],
    ['one of two rounds half up', [folder(1, [row('synced'), row('pending')])], { state: 'synced', figure: 50 }],
    ['a conflict wins over a transfer', [folder(1, [row('synced'), row('conflict'), row('downloading', 'x', 40)])], { state: 'conflict', figure: 1 }],
    ['a transfer shows its progress', [folder(1, [row('synced'), row('uploading', 'up', 30)])], { state: 'syncing', figure: 30 }],
    ['a transfer without progress shows the percent', [folder(1, [row('synced'), row('downloading')])], { state: 'syncing', figure: 50 }],
    ['pending folders do not count', [folder(1, [row('synced')]), folder(2, [row('conflict')], 'pending')], { state: 'synced', figure: 100, files: 1, accepted: 1 }],
  ] as const)('%s', (_name, folders, expected) => {
    const f = cardFigures(device([...folders]));
    expect({ state: f.state, figure: f.figure, files: f.fileCount, accepted: f.accepted.length }).toMatchObject(expected);
  });

  it('shows the first of three transfers with +2, counts requests both ways and picks open and drop folders', () => {
    const f = cardFigures(
      device([
        folder(1, [row('downloading', 'a'), row('uploading', 'b')]),
        folder(2, [row('downloading', 'c')]),
        folder(3, [], 'pending', false),
        folder(4, [], 'pending', true),
        folder(5, [], 'pending', true),
      ]),
      2,
    );
    expect([f.transfer?.name, f.moreTransfers, f.incoming, f.outgoing, f.openTarget?.id, f.dropFolder]).toEqual(['a', 2, 1, 2, 2, null]);
    expect(cardFigures(device([folder(7, [])]), 99).dropFolder?.id).toBe(7);
    expect(cardFigures(device([{ ...folder(7, []), localMissing: true }]), 99).dropFolder).toBeNull();
  });

  it('reads the stored view mode, falling back to comfortable', () => {
    const storage = (value: string | null) => ({ getItem: () => value });
    expect(['list', 'compact', 'grid', null].map((v) => readViewMode(storage(v)))).toEqual(['list', 'compact', 'comfortable', 'comfortable']);
    expect(readViewMode({ getItem: () => { throw new Error('denied'); } })).toBe('comfortable');
  });
});
