import { describe, expect, it, vi } from 'vitest';
import { ChangeSocket } from './changeSocket';
import { createDaemonBridge } from './daemonBridge';
import { HOST_TOKEN_KEY } from './hostApi';
import { PICK_FOLDER_NOTICE } from './texts';
import { fakeHost } from './testHost';

function bridgeFor(host: ReturnType<typeof fakeHost>, lang: 'en' | 'ar' = 'en') {
  const socket = new ChangeSocket({ getToken: () => host.api.getToken(), setTimeout: () => 0, clearTimeout: () => {} });
  const shutdown = vi.spyOn(socket, 'shutdown');
  host.api.onSessionEnd = () => socket.shutdown();
  const alert = vi.fn();
  const warn = vi.fn();
  const bridge = createDaemonBridge({ api: host.api, socket, alert, lang: () => lang, warn });
  return { bridge, socket, shutdown, alert, warn };
}

describe('daemon bridge requests', () => {
  it.each([
    ['getFiles', (b: ReturnType<typeof createDaemonBridge>) => b.getFiles('/srv/a'), 'fs/list', { folderPath: '/srv/a', includeTrash: false }, { files: [{ id: 'x' }] }, [{ id: 'x' }]],
    ['getFiles with trash', (b: ReturnType<typeof createDaemonBridge>) => b.getFiles('/srv/a', { includeTrash: true }), 'fs/list', { folderPath: '/srv/a', includeTrash: true }, {}, []],
    ['readFileChunk', (b: ReturnType<typeof createDaemonBridge>) => b.readFileChunk({ folderPath: '/f', relativePath: 'a/b', offset: 0, size: 10 }), 'fs/read',
      { folderPath: '/f', relativePath: 'a/b', offset: 0, size: 10 }, { data: null }, null],
    ['writeFileChunk', (b: ReturnType<typeof createDaemonBridge>) => b.writeFileChunk({ folderPath: '/f', relativePath: 'a', offset: 4, base64Data: 'AA==', totalSize: 5 }), 'fs/write',
      { folderPath: '/f', relativePath: 'a', offset: 4, base64Data: 'AA==', totalSize: 5 }, { ok: true }, true],
    ['deleteFile', (b: ReturnType<typeof createDaemonBridge>) => b.deleteFile({ folderPath: '/f', relativePath: 'a' }), 'fs/delete', { folderPath: '/f', relativePath: 'a' }, { ok: true }, true],
    ['renameFile', (b: ReturnType<typeof createDaemonBridge>) => b.renameFile!({ folderPath: '/f', fromRelativePath: 'a', toRelativePath: 'b' }), 'fs/rename',
      { folderPath: '/f', fromRelativePath: 'a', toRelativePath: 'b' }, { ok: false }, false],
    ['getDefaultSyncPath', (b: ReturnType<typeof createDaemonBridge>) => b.getDefaultSyncPath('K5FQ2ZX'), 'fs/default-path', { peerName: 'K5FQ2ZX' }, { path: '/srv/Nu-Vok/K5FQ2ZX' }, '/srv/Nu-Vok/K5FQ2ZX'],
    ['copyFilesToFolder', (b: ReturnType<typeof createDaemonBridge>) => b.copyFilesToFolder({ targetFolder: '/t', sources: ['/a'] }), 'fs/copy', { targetFolder: '/t', sources: ['/a'] }, { count: 1 }, 1],
  ])('%s', async (_name, run, route, body, reply, expected) => {
    const host = fakeHost({ [`POST /api/local/${route}`]: () => ({ body: reply }) }, { [HOST_TOKEN_KEY]: 'host-tok' });
    const { bridge } = bridgeFor(host);
    expect(await run(bridge)).toEqual(expected);
    expect(host.sent).toEqual([{ url: `/api/local/${route}`, method: 'POST', body, headers: { 'Content-Type': 'application/json', Authorization: 'Bearer host-tok' } }]);
  });

  it('has no desktop-only operations and answers the fixed ones', async () => {
    const { bridge } = bridgeFor(fakeHost());
    expect(bridge.platform).toBe('linux-server');
    expect(bridge.isDesktop).toBe(false);
    for (const absent of ['hashFile', 'showWindow', 'setKeepInTaskbar', 'setBadgeCount', 'onWindowFocused', 'openFile', 'showInFolder',
      'writeClipboard', 'readClipboard', 'captureScreen', 'startScreenStream', 'registerScreenshotHotkey', 'enableKeyboardCapture', 'simulateInput']) {
      expect(bridge, absent).not.toHaveProperty(absent);
    }
    expect(await bridge.isRunOnStartup()).toBe(true);
  });

  it('shows the folder notice in the stored language and answers null', async () => {
    for (const lang of ['en', 'ar'] as const) {
      const { bridge, alert } = bridgeFor(fakeHost(), lang);
      expect(await bridge.pickFolder()).toBeNull();
      expect(alert).toHaveBeenCalledWith(PICK_FOLDER_NOTICE[lang]);
    }
  });

  it('logs a failed watch and swallows a failed ensure', async () => {
    const host = fakeHost({
      'POST /api/local/fs/watch': () => ({ status: 500, body: { error: 'inotify limit' } }),
      'POST /api/local/fs/ensure': () => ({ status: 500 }),
    });
    const { bridge, warn } = bridgeFor(host);
    bridge.watchFolder({ folderPath: '/f' });
    await expect(bridge.openFolder('/f')).resolves.toBeUndefined();
    await vi.waitFor(() => expect(warn).toHaveBeenCalledTimes(2));
    expect(warn.mock.calls.map((c) => [c[0], (c[1] as Error).message])).toEqual(
      expect.arrayContaining([
        ['[nuvok-daemon] watch failed:', 'daemon fs/watch → 500 (inotify limit)'],
        ['[nuvok-daemon] openFolder noop:', 'daemon fs/ensure → 500'],
      ]),
    );
  });
});

describe('host session', () => {
  it('ends on 403: token removed, socket closed, listeners told, the call fails with the unauthorised text', async () => {
    const host = fakeHost({ 'POST /api/local/fs/list': () => ({ status: 403, body: { error: 'expired' } }) }, { [HOST_TOKEN_KEY]: 't' });
    const { bridge, shutdown } = bridgeFor(host);
    const listener = vi.fn();
    const throwing = vi.fn(() => {
      throw new Error('listener bug');
    });
    host.api.onUnauthorized(throwing);
    host.api.onUnauthorized(listener);
    await expect(bridge.getFiles('/f')).rejects.toThrow('daemon fs/list → 403 (unauthorised)');
    expect(host.storage.getItem(HOST_TOKEN_KEY)).toBeNull();
    expect(shutdown).toHaveBeenCalledTimes(1);
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('fails other statuses with the path, the status and the host error', async () => {
    const host = fakeHost({
      'POST /api/local/fs/delete': () => ({ status: 500, body: { error: 'disk full' } }),
      'POST /api/local/fs/read': () => ({ status: 502, raw: '<html>' }),
    });
    const { bridge } = bridgeFor(host);
    await expect(bridge.deleteFile({ folderPath: '/f', relativePath: 'a' })).rejects.toThrow('daemon fs/delete → 500 (disk full)');
    await expect(bridge.readFileChunk({ folderPath: '/f', relativePath: 'a', offset: 0, size: 1 })).rejects.toThrow(/^daemon fs\/read → 502$/);
  });

  it('reads folder file rows with encoded ids and reports its own failures', async () => {
    const host = fakeHost({
      'GET /api/local/sync/files/PEER%2F1/7': () => ({ body: { files: [{ id: 'a.txt', status: 'synced' }] } }),
      'GET /api/local/sync/files/PEER/8': () => ({ body: {} }),
      'GET /api/local/sync/files/PEER/9': () => ({ status: 401 }),
      'GET /api/local/sync/files/PEER/10': () => ({ status: 500 }),
    }, { [HOST_TOKEN_KEY]: 't' });
    expect(await host.api.folderFiles('PEER/1', 7)).toEqual([{ id: 'a.txt', status: 'synced' }]);
    expect(host.sent[0].headers).toEqual({ Accept: 'application/json', Authorization: 'Bearer t' });
    expect(await host.api.folderFiles('PEER', 8)).toEqual([]);
    await expect(host.api.folderFiles('PEER', 10)).rejects.toThrow(/^daemon sync\/files → 500$/);
    await expect(host.api.folderFiles('PEER', 9)).rejects.toThrow('daemon sync/files → 401 (unauthorised)');
    expect(host.storage.getItem(HOST_TOKEN_KEY)).toBeNull();
  });

  it('forces a sync for one peer or all and answers false on any failure', async () => {
    const host = fakeHost({ 'POST /api/local/sync/force': (s) => ((s.body as { peerId?: string }).peerId === 'BAD' ? { status: 500 } : { body: { resynced: true } }) });
    expect(await host.api.forceSync('P1')).toBe(true);
    expect(await host.api.forceSync()).toBe(true);
    expect(host.sent.map((s) => s.body)).toEqual([{ peerId: 'P1' }, {}]);
    expect(await host.api.forceSync('BAD')).toBe(false);
  });
});
