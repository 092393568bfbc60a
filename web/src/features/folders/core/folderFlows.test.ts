import { describe, expect, it } from 'vitest';
import { translate, type Translate } from '../../../shared/i18n';
import type { CopyResult } from './copyIntoFolder';
import { submitAccept, submitProposal } from './dialogForms';
import { createFolderActions, fileManagerOpener } from './folderActions';
import { handleFolderDrop, type FolderDropDeps } from './folderDrop';
import type { PairedDeviceView, SharedFolderView, SyncMode } from './types';

const t: Translate = (key, values) => translate('en', key, values as never);

const folder = (id: number, localPath: string | null, mode: SyncMode = 'send_receive', status = 'accepted'): SharedFolderView => ({
  id,
  label: `F${id}`,
  status,
  amProposer: false,
  createdAt: '',
  myLocal: localPath === null ? null : { localPath, mode, autoDeleteSeconds: null, trashRetentionDays: 30 },
  files: [],
});
const devices = (): PairedDeviceView[] => [
  { id: 'PEER1', name: 'Laptop', online: true, status: 'accepted', pairingId: 11, myDevice: 'ME', folders: [folder(1, '/home/u/Nu-Vok/A'), folder(2, null, 'send_receive', 'pending')] },
  { id: 'PEER2', name: 'Phone', online: true, status: 'accepted', pairingId: 12, folders: [folder(3, ''), folder(4, '/r', 'receive_only')] },
];

function actionsSetup() {
  const calls: string[] = [];
  const toasts: string[] = [];
  let confirmAnswer = true;
  const list = devices();
  const actions = createFolderActions({
    session: {
      devices: () => list,
      proposeFolder: async (d, l, p) => void calls.push(`propose ${d} ${l} ${p}`),
      acceptFolder: async (d, f, p) => void calls.push(`accept ${d} ${f} ${p}`),
      declineFolder: async (d, f) => void calls.push(`decline ${d} ${f}`),
      removeFolder: async (d, f) => void calls.push(`remove ${d} ${f}`),
      saveFolderSettings: async (d, f, s) => void calls.push(`save ${d} ${f} ${s.localPath}`),
      removeDevice: async (d) => void calls.push(`unpair ${d}`),
    },
    t,
    toast: (m) => toasts.push(m),
    confirm: async () => confirmAnswer,
  });
  return { actions, calls, toasts, list, answer: (v: boolean) => (confirmAnswer = v) };
}

describe('folder actions', () => {
  it('refuses to accept, propose or save a path inside, around or equal to another shared folder', async () => {
    const { actions, calls, toasts, list } = actionsSetup();
    await expect(actions.accept(list[0], list[0].folders[1], '/home/u/Nu-Vok/A/inner')).rejects.toThrow(/overlaps the shared folder “F1”/);
    await expect(actions.propose(list[1], { label: 'x', localPath: '/home/u/Nu-Vok/A' })).rejects.toThrow(/F1/);
    const settings = { mode: 'send_receive' as const, localPath: '/home/u/Nu-Vok', autoDeleteSeconds: null, trashRetentionDays: null };
    await expect(actions.save(list[1], list[1].folders[0], settings)).rejects.toThrow(/F1/);
    expect(toasts[0]).toMatch(/overlaps/);
    expect(calls).toEqual([]);
    await actions.save(list[0], list[0].folders[0], { ...settings, localPath: '/home/u/Nu-Vok/A' });
    await actions.accept(list[0], list[0].folders[1], '/home/u/elsewhere');
    expect(calls).toEqual(['save PEER1 1 /home/u/Nu-Vok/A', 'accept PEER1 2 /home/u/elsewhere']);
  });

  it('asks before a folder stops syncing', async () => {
    const { actions, calls, list, answer } = actionsSetup();
    answer(false);
    await actions.remove(list[0], list[0].folders[0]);
    answer(true);
    await actions.remove(list[0], list[0].folders[0]);
    expect(calls).toEqual(['remove PEER1 1']);
  });

  it('opens folders in the file manager only on the desktop', async () => {
    const opened: string[] = [];
    const openFolder = async (p: string) => void opened.push(p);
    expect(fileManagerOpener({ isDesktop: false, openFolder })).toBeNull();
    expect(fileManagerOpener(null)).toBeNull();
    await fileManagerOpener({ isDesktop: true, openFolder })!('/a');
    expect(opened).toEqual(['/a']);
  });
});

describe('accept and propose forms', () => {
  it('a blank path shows the prompt without accepting', async () => {
    let called = 0;
    expect(await submitAccept('   ', async () => void (called += 1), t)).toBe('Pick the local folder path first');
    expect(called).toBe(0);
  });

  it('accepts the trimmed path and shows a failure’s message or the fixed text', async () => {
    const got: string[] = [];
    expect(await submitAccept(' /x ', async (p) => void got.push(p), t)).toBeNull();
    expect(got).toEqual(['/x']);
    expect(await submitAccept('/x', async () => Promise.reject(new Error('taken')), t)).toBe('taken');
    expect(await submitAccept('/x', async () => Promise.reject({}), t)).toBe('Could not accept the folder');
  });

  it('a blank name shows the name label as the error; a blank path the path prompt', async () => {
    const submit = async () => {};
    expect(await submitProposal({ label: ' ', path: '/p' }, submit, t, () => {})).toBe('Shared folder name');
    expect(await submitProposal({ label: 'Docs', path: '' }, submit, t, () => {})).toBe('Pick the local folder path first');
  });

  it('on mobile, an empty path makes a private folder named after the label', async () => {
    const named: string[] = [];
    let sent: unknown = null;
    const mobile = { pickFolder: async () => 'nuvok-opfs://1', nameFolder: (p: string, l: string) => void named.push(`${p}=${l}`) };
    expect(await submitProposal({ label: ' Photos ', path: '', mobile }, async (v) => void (sent = v), t, () => {})).toBeNull();
    expect(named).toEqual(['nuvok-opfs://1=Photos']);
    expect(sent).toEqual({ label: 'Photos', localPath: 'nuvok-opfs://1' });
  });
});

describe('dropping on a folder', () => {
  function dropSetup(patch: Partial<FolderDropDeps> = {}) {
    const list = devices();
    const log: string[] = [];
    const deps: FolderDropDeps = {
      devices: () => list,
      ownDeviceId: () => 'SELF',
      buildDefaultPath: async (d, l) => `/home/u/Nu-Vok/${d}/${l}`,
      recordPath: async (id, locals) => void log.push(`record ${id} ${locals.localPath} ${locals.deviceId}`),
      reload: async () => void log.push('reload'),
      copyPaths: async (target, sources, createMissing) => (log.push(`copyPaths ${target} ${sources.join(',')}${createMissing ? ' (made if missing)' : ''}`), sources.length),
      copyFiles: async (target, files): Promise<CopyResult> => (log.push(`copyFiles ${target} ${files.length}`), { uploaded: files.length - 1, failed: 1 }),
      afterCopy: async (d, p) => void log.push(`changed ${d} ${p}`),
      toast: (m) => log.push(`toast ${m}`),
      t,
      ...patch,
    };
    return { deps, log };
  }

  it('copies two native paths into a two-way folder and tells the engine', async () => {
    const { deps, log } = dropSetup();
    await handleFolderDrop(deps, 1, ['/tmp/a', '/tmp/b'], []);
    expect(log).toEqual(['copyPaths /home/u/Nu-Vok/A /tmp/a,/tmp/b', 'changed PEER1 /home/u/Nu-Vok/A', 'toast Copied 2 item(s) into the folder']);
  });

  it('refuses a receive-only folder before copying', async () => {
    const { deps, log } = dropSetup();
    await handleFolderDrop(deps, 4, ['/tmp/a'], []);
    expect(log).toEqual(['toast This folder is receive-only — dropped files will not sync']);
  });

  it.each([
    ['native paths', ['/tmp/a'], []],
    ['browser files', [], [{}]],
  ])('refuses %s for a folder that is missing, copying nothing', async (_what, paths, files) => {
    const { deps, log } = dropSetup();
    deps.devices()[0].folders[0].localMissing = true;
    await handleFolderDrop(deps, 1, paths, files as never);
    expect(log).toEqual([`toast “F1” is missing (\u2068/home/u/Nu-Vok/A\u2069): sync is paused and nothing is deleted. Put the folder back, or choose its location again in the folder's settings.`]);
  });

  it('gives an active folder without a path its default one, records it and copies into it', async () => {
    const { deps, log } = dropSetup();
    await handleFolderDrop(deps, 3, ['/tmp/a'], []);
    expect(log).toEqual([
      'record 3 /home/u/Nu-Vok/PEER2/F3 SELF',
      'reload',
      'copyPaths /home/u/Nu-Vok/PEER2/F3 /tmp/a (made if missing)',
      'changed PEER2 /home/u/Nu-Vok/PEER2/F3',
      'toast Copied 1 item(s) into the folder',
    ]);
  });

  it('goes on when recording the default path fails; without any path it refuses', async () => {
    const failing = dropSetup({ recordPath: async () => Promise.reject(new Error('down')) });
    await handleFolderDrop(failing.deps, 3, ['/tmp/a'], []);
    expect(failing.log.at(-1)).toBe('toast Copied 1 item(s) into the folder');
    const none = dropSetup({ buildDefaultPath: async () => null });
    await handleFolderDrop(none.deps, 3, ['/tmp/a'], []);
    expect(none.log).toEqual(['toast This card has no active folder to receive files']);
  });

  it('copies browser files through the page and reports the failed ones', async () => {
    const { deps, log } = dropSetup();
    await handleFolderDrop(deps, 1, [], [{}, {}] as never);
    expect(log).toEqual(['toast Uploading…', 'copyFiles /home/u/Nu-Vok/A 2', 'changed PEER1 /home/u/Nu-Vok/A', 'toast Failed to upload 1 file(s)']);
  });

  it('shows the fixed notice for the desktop’s plain-text rejection', async () => {
    const { deps, log } = dropSetup({ copyPaths: async () => Promise.reject('Access is denied. (os error 5)') });
    await handleFolderDrop(deps, 1, ['/tmp/a'], []);
    expect(log).toEqual(['toast Could not copy the files']);
  });
});
