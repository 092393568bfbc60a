import { describe, expect, it } from 'vitest';
import type { MenuDevice } from '../../../platform/hostBridge';
import { CONTEXT_MENU_ENABLED_KEY, isContextMenuEnabled } from '../../../shared/lib/contextMenuSetting';
import { memoryStorage } from '../../../shared/lib/storage';
import { FakeClock } from '../../../shared/testing/fakeClock';
import { ContextMenuDropGatherer, localPathOfFolder, type DropSummary } from './contextMenuDrops';
import { buildContextMenuTargets, CONTEXT_MENU_LAST_KEY, ContextMenuSync } from './contextMenuTargets';
import type { PairedDeviceView, SharedFolderView, SyncMode } from './types';

const folder = (id: number, label: string, localPath: string | null, mode?: SyncMode, status = 'accepted'): SharedFolderView => ({
  id,
  label,
  status,
  amProposer: true,
  createdAt: '',
  myLocal: localPath === null ? null : { localPath, mode, autoDeleteSeconds: null, trashRetentionDays: null },
  files: [],
});
const device = (id: string, folders: SharedFolderView[], status = 'accepted'): PairedDeviceView => ({ id, name: `name-${id}`, online: true, status, folders });

describe('send-to targets', () => {
  it.each<[string, PairedDeviceView[], MenuDevice[]]>([
    ['two-way, send-only and a missing mode enter', [device('A', [folder(1, 'a', '/a', 'send_receive'), folder(2, 'b', '/b', 'send_only'), folder(3, 'c', '/c')])],
      [{ id: 'A', name: 'name-A', folders: [{ id: 1, label: 'a', local_path: '/a' }, { id: 2, label: 'b', local_path: '/b' }, { id: 3, label: 'c', local_path: '/c' }] }]],
    ['receive-only, pathless and pending folders stay out, and so does their device', [device('A', [folder(1, 'r', '/r', 'receive_only'), folder(2, 'n', null), folder(3, 'e', ''), folder(4, 'p', '/p', undefined, 'pending')])], []],
    ['an unpaired device stays out', [device('U', [folder(1, 'a', '/a')], 'unpaired'), device('B', [folder(2, 'b', '/b')])],
      [{ id: 'B', name: 'name-B', folders: [{ id: 2, label: 'b', local_path: '/b' }] }]],
  ])('%s', (_, devices, expected) => {
    expect(buildContextMenuTargets(devices)).toEqual(expected);
  });

  it('serialises in the native record’s key order', () => {
    expect(JSON.stringify(buildContextMenuTargets([device('A', [folder(7, 'x', '/x')])]))).toBe('[{"id":"A","name":"name-A","folders":[{"id":7,"label":"x","local_path":"/x"}]}]');
  });

  it('is on when the setting is absent or "1"', () => {
    expect(isContextMenuEnabled(memoryStorage())).toBe(true);
    expect(isContextMenuEnabled(memoryStorage({ [CONTEXT_MENU_ENABLED_KEY]: '1' }))).toBe(true);
    expect(isContextMenuEnabled(memoryStorage({ [CONTEXT_MENU_ENABLED_KEY]: '0' }))).toBe(false);
    expect(isContextMenuEnabled(null)).toBe(false);
  });
});

describe('registering the send-to targets', () => {
  function setup(stored?: string) {
    const calls: string[] = [];
    let fail = false;
    const storage = memoryStorage(stored ? { [CONTEXT_MENU_LAST_KEY]: stored } : {});
    const warnings: unknown[][] = [];
    const sync = new ContextMenuSync(
      {
        registerContextMenu: async (list) => {
          calls.push(`register ${JSON.stringify(list)}`);
          if (fail) throw new Error('refused');
        },
        unregisterContextMenu: async () => void calls.push('unregister'),
      },
      storage,
      (...args) => warnings.push(args),
    );
    return { sync, calls, storage, warnings, failNext: (v: boolean) => (fail = v) };
  }
  const list = [device('A', [folder(1, 'a', '/a')])];

  it('registers once at start even when the stored list matches, then only on change', async () => {
    const { sync, calls, storage } = setup(JSON.stringify(buildContextMenuTargets(list)));
    await sync.update(list, true);
    await sync.update(list, true);
    expect(calls).toHaveLength(1);
    await sync.update([device('A', [folder(1, 'renamed', '/a')])], true);
    expect(calls).toHaveLength(2);
    expect(storage.getItem(CONTEXT_MENU_LAST_KEY)).toContain('renamed');
  });

  it('registers an empty list when no device qualifies', async () => {
    const { sync, calls } = setup();
    await sync.update([device('A', [folder(1, 'r', '/r', 'receive_only')])], true);
    expect(calls).toEqual(['register []']);
  });

  it('tries again on the next update after a failed registration, keeping the stored text', async () => {
    const { sync, calls, storage, warnings, failNext } = setup();
    failNext(true);
    await sync.update(list, true);
    expect(storage.getItem(CONTEXT_MENU_LAST_KEY)).toBeNull();
    expect(warnings[0][0]).toBe('[nuvok] register ctx menu failed');
    failNext(false);
    await sync.update(list, true);
    expect(calls).toHaveLength(2);
  });

  it('switching off unregisters once and forgets the stored list; on again registers', async () => {
    const { sync, calls, storage } = setup();
    await sync.update(list, true);
    await sync.update(list, false);
    await sync.update(list, false);
    expect(calls.filter((c) => c === 'unregister')).toHaveLength(1);
    expect(storage.getItem(CONTEXT_MENU_LAST_KEY)).toBeNull();
    await sync.update(list, true);
    expect(calls.at(-1)).toMatch(/^register/);
  });

  it('does nothing without a registrar (hosts other than the desktop)', async () => {
    const sync = new ContextMenuSync(null, memoryStorage(), () => {});
    await expect(sync.update(list, true)).resolves.toBeUndefined();
  });
});

describe('gathering sends from the file manager', () => {
  function setup(headless = false) {
    const clock = new FakeClock();
    const shown: DropSummary[] = [];
    const notified: string[] = [];
    const devices = [device('A', [folder(1, 'a', null)]), device('B', [folder(1, 'a', '/b/a'), folder(2, 'z', '/z')])];
    const gatherer = new ContextMenuDropGatherer({
      clock,
      localPathOf: (id) => localPathOfFolder(devices, id),
      notifyFolderChanged: (p) => notified.push(p),
      isHeadless: () => headless,
      show: (s) => shown.push(s),
    });
    return { clock, shown, notified, gatherer };
  }

  it('sums three sends within a second into one notice 1.2 s after the last', async () => {
    const { clock, shown, notified, gatherer } = setup();
    gatherer.onDrop({ folderId: 1, count: 2, failed: 0 });
    await clock.advance(400);
    gatherer.onDrop({ folderId: 1, count: 0, failed: 1 });
    await clock.advance(400);
    gatherer.onDrop({ folderId: 2, count: 1, failed: 0 });
    await clock.advance(1_199);
    expect(shown).toEqual([]);
    await clock.advance(1);
    expect(shown).toEqual([{ kind: 'partial', count: 3, failed: 1 }]);
    expect(notified).toEqual(['/b/a', '/z']);
    await clock.advance(5_000);
    expect(shown).toHaveLength(1);
  });

  it('a failure alone gives the failed notice; a missing failed field counts 0', async () => {
    const { clock, shown, gatherer } = setup();
    gatherer.onDrop({ folderId: 9, count: 0, failed: 2 });
    await clock.advance(1_200);
    gatherer.onDrop({ folderId: 9, count: 3 } as never);
    await clock.advance(1_200);
    expect(shown).toEqual([{ kind: 'failed', count: 2 }, { kind: 'copied', count: 3 }]);
  });

  it('tells the engine nothing in the headless host, and drops a pending notice on dispose', async () => {
    const { clock, shown, notified, gatherer } = setup(true);
    gatherer.onDrop({ folderId: 1, count: 1, failed: 0 });
    gatherer.dispose();
    await clock.advance(2_000);
    expect(notified).toEqual([]);
    expect(shown).toEqual([]);
  });
});
