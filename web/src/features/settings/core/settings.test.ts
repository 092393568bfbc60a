import { describe, expect, it, vi } from 'vitest';
import type { HostBridge } from '../../../platform/hostBridge';
import { screenshotHotkeyAtStart } from '../../../shared/lib/desktopPrefs';
import { memoryStorage } from '../../../shared/lib/storage';
import { ltrRun } from '../../../shared/lib/bidi';
import { FakeClock, flush } from '../../../shared/testing/fakeClock';
import { applyIdentityBackup, exportIdentityBackup, readIdentityBackup, SECRET_KEY } from '../../../services/identity';
import { testEnv } from '../../../services/identity/testEnv';
import { BackupFlow, backupFailureMessage, type BackupFlowEnv } from './backupFlow';
import { MAIN_SERVER_KEY, readConnection, saveConnection, takeLoginParam } from './connection';
import { hotkeyFromPress, type KeyPress } from './hotkey';
import { Preferences, shownPreferences, type PreferencesBridge } from './preferences';
import type { SessionState } from '../../../shared/session/sessionState';
import { sessionActions } from './session';

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  metaKey: false,
  ...mods,
});

describe('hotkey recorder', () => {
  it.each([
    [press('p', { ctrlKey: true, altKey: true }), { kind: 'set', hotkey: 'Ctrl+Alt+P' }],
    [press(' ', { shiftKey: true }), { kind: 'set', hotkey: 'Shift+Space' }],
    [press('S', { metaKey: true, altKey: true, shiftKey: true, ctrlKey: true }), { kind: 'set', hotkey: 'Ctrl+Shift+Alt+Super+S' }],
    [press('F9'), { kind: 'set', hotkey: 'F9' }],
    [press('ArrowUp', { ctrlKey: true }), { kind: 'set', hotkey: 'Ctrl+ArrowUp' }],
    [press('ß', { altKey: true }), { kind: 'set', hotkey: 'Alt+SS' }],
    [press('Shift', { shiftKey: true }), { kind: 'keep' }],
    [press('Control', { ctrlKey: true }), { kind: 'keep' }],
    [press('Alt', { altKey: true }), { kind: 'keep' }],
    [press('Meta', { metaKey: true }), { kind: 'keep' }],
    [press('Escape'), { kind: 'clear' }],
    [press('Escape', { ctrlKey: true }), { kind: 'clear' }],
  ])('%j gives %j', (given, outcome) => {
    expect(hotkeyFromPress(given)).toEqual(outcome);
  });
});

function fakeBridge(over: Partial<HostBridge> = {}): PreferencesBridge & Record<string, ReturnType<typeof vi.fn>> {
  return {
    isDesktop: true,
    platform: 'linux',
    isRunOnStartup: vi.fn(async () => true),
    setRunOnStartup: vi.fn(async () => {}),
    setKeepInTaskbar: vi.fn(async () => {}),
    setBadgeCount: vi.fn(async () => {}),
    registerScreenshotHotkey: vi.fn(async () => {}),
    unregisterScreenshotHotkey: vi.fn(async () => {}),
    ...over,
  } as never;
}

function prefs(initial: Record<string, string> = {}, bridge = fakeBridge()) {
  const storage = memoryStorage(initial);
  const announce = vi.fn();
  const log = vi.fn();
  return { p: new Preferences({ bridge, storage, announce, log }), storage, announce, log, bridge };
}

describe('preferences', () => {
  it('reads on for every switch of an empty storage, and the hotkey the main screen stored', () => {
    const { p } = prefs({ 'nuvok.screenshotHotkey': 'Ctrl+Shift+S' });
    expect(p.read()).toEqual({ popupOnActivity: true, taskbarBadge: true, contextMenu: true, screenshotHotkey: 'Ctrl+Shift+S' });
  });

  it('turning the taskbar badge off clears the badge and the keep-in-taskbar switch', async () => {
    const { p, storage, announce, bridge } = prefs();
    p.setTaskbarBadge(false);
    expect(storage.getItem('nuvok.taskbarBadgeEnabled.v1')).toBe('0');
    expect(announce).toHaveBeenCalledWith('nuvok:desktopPrefsChanged');
    expect(bridge.setKeepInTaskbar).toHaveBeenCalledWith(false);
    expect(bridge.setBadgeCount).toHaveBeenCalledWith(0);
    p.setTaskbarBadge(true);
    expect(bridge.setKeepInTaskbar).toHaveBeenLastCalledWith(true);
    expect(bridge.setBadgeCount).toHaveBeenCalledTimes(1);
  });

  it('keeps a stored switch when the host refuses, and logs it', async () => {
    const { p, storage, log } = prefs({}, fakeBridge({ setKeepInTaskbar: vi.fn(async () => Promise.reject('no window')) }));
    p.setTaskbarBadge(false);
    await flush();
    expect(storage.getItem('nuvok.taskbarBadgeEnabled.v1')).toBe('0');
    expect(log).toHaveBeenCalledWith('[nuvok] set_keep_in_taskbar failed', 'no window');
  });

  it('announces the other switches with their own events', () => {
    const { p, storage, announce } = prefs();
    p.setPopupOnActivity(false);
    p.setContextMenu(false);
    expect(storage.getItem('nuvok.popupOnActivity.v1')).toBe('0');
    expect(storage.getItem('nuvok.contextMenuEnabled.v1')).toBe('0');
    expect(announce.mock.calls).toEqual([['nuvok:desktopPrefsChanged'], ['nuvok:contextMenuEnabledChanged']]);
  });

  it('Escape removes the hotkey and unregisters it; a new one is stored and registered even when refused', async () => {
    const refusing = fakeBridge({ registerScreenshotHotkey: vi.fn(async () => Promise.reject('taken')) });
    const { p, storage, bridge } = prefs({ 'nuvok.screenshotHotkey': 'Ctrl+Alt+P' }, refusing);
    expect(p.applyHotkey({ kind: 'keep' })).toBeNull();
    expect(p.applyHotkey({ kind: 'clear' })).toBe('');
    expect(storage.getItem('nuvok.screenshotHotkey')).toBeNull();
    expect(bridge.unregisterScreenshotHotkey).toHaveBeenCalledTimes(1);
    expect(p.read().screenshotHotkey).toBe('');
    expect(p.applyHotkey({ kind: 'set', hotkey: 'Alt+F9' })).toBe('Alt+F9');
    await flush();
    expect(storage.getItem('nuvok.screenshotHotkey')).toBe('Alt+F9');
    expect(bridge.registerScreenshotHotkey).toHaveBeenCalledWith('Alt+F9');
  });

  it('a cleared hotkey stays cleared until the next start, which stores and uses the default again', () => {
    const { p, storage } = prefs({ 'nuvok.screenshotHotkey': 'Ctrl+Alt+P' });
    p.applyHotkey({ kind: 'clear' });
    expect(p.read().screenshotHotkey).toBe('');
    expect(screenshotHotkeyAtStart(storage)).toBe('Ctrl+Shift+S');
    expect(storage.getItem('nuvok.screenshotHotkey')).toBe('Ctrl+Shift+S');
    expect(p.read().screenshotHotkey).toBe('Ctrl+Shift+S');
  });

  it('on opening registers the stored hotkey again and asks for the start-up state', async () => {
    const { p, bridge } = prefs({ 'nuvok.screenshotHotkey': 'Ctrl+Shift+S' });
    expect(await p.open()).toBe(true);
    expect(bridge.registerScreenshotHotkey).toHaveBeenCalledWith('Ctrl+Shift+S');
    const cleared = prefs({ 'nuvok.screenshotHotkey': '' });
    await cleared.p.open();
    expect(cleared.bridge.registerScreenshotHotkey).not.toHaveBeenCalled();
    const failing = prefs({}, fakeBridge({ isRunOnStartup: vi.fn(async () => Promise.reject('dbus')) }));
    expect(await failing.p.open()).toBe(false);
  });

  it('shows the start-up switch as the host confirmed it', async () => {
    const { p } = prefs();
    expect(await p.setRunOnStartup(true)).toBe(true);
    const refusing = prefs({}, fakeBridge({ setRunOnStartup: vi.fn(async () => Promise.reject('read-only')) }));
    expect(await refusing.p.setRunOnStartup(true)).toBe(false);
    expect(refusing.log).toHaveBeenCalled();
  });

  it.each([
    ['desktop on Linux', { isDesktop: true, platform: 'linux' }, true, true],
    ['desktop on Windows', { isDesktop: true, platform: 'windows' }, true, true],
    ['desktop on macOS', { isDesktop: true, platform: 'macos' }, true, false],
    ['browser', { isDesktop: false, platform: 'web' }, false, false],
    ['mobile', { isDesktop: false, platform: 'mobile' }, false, false],
    ['headless host', { isDesktop: false, platform: 'linux-server' }, false, false],
  ] as const)('%s shows desktop rows %s and the send-to row %s', (_name, bridge, desktop, sendTo) => {
    const shown = shownPreferences(bridge);
    expect(shown).toEqual({
      language: true,
      runOnStartup: desktop,
      popupOnActivity: desktop,
      taskbarBadge: desktop,
      contextMenu: sendTo,
      screenshotHotkey: desktop,
    });
  });
});

function backup(over: Partial<BackupFlowEnv<{ id: string }>> = {}) {
  const clock = new FakeClock();
  const env: BackupFlowEnv<{ id: string }> = {
    exportBackup: vi.fn(async () => 'nuvok-backup-ABCDEFGH-2026-12-17.json'),
    readBackup: vi.fn(async () => ({ id: 'x' })),
    applyBackup: vi.fn(async () => ({ oldId: 'A'.repeat(52), newId: 'B'.repeat(52), changed: true })),
    confirmRestore: vi.fn(async () => true),
    reload: vi.fn(),
    formatCode: (id) => id.slice(0, 7),
    setTimeout: clock.setTimeout,
    ...over,
  };
  return { flow: new BackupFlow(env), env, clock };
}

describe('backup panel', () => {
  it.each([
    ['weak-password', { key: 'backupWeakPassword' }],
    ['no-identity', { key: 'backupNoIdentity' }],
    ['bad-file', { key: 'backupBadFile' }],
    ['not-nuvok-backup', { key: 'backupNotNuvok' }],
    ['wrong-password', { key: 'backupWrongPassword' }],
    ['invalid private key (expected 64 hex chars)', { text: 'invalid private key (expected 64 hex chars)' }],
    ['', { key: 'backupBadFile' }],
  ])('failure %s shows %j', (message, shown) => {
    expect(backupFailureMessage(new Error(message))).toEqual(shown);
  });

  it('exports only with six characters, then returns to the start with the password cleared', async () => {
    const { flow, env } = backup();
    flow.startExport();
    flow.setPassword('12345');
    expect(flow.canExport).toBe(false);
    await flow.confirmExport();
    expect(env.exportBackup).not.toHaveBeenCalled();
    flow.setPassword('123456');
    await flow.confirmExport();
    expect(env.exportBackup).toHaveBeenCalledWith('123456');
    expect(flow.current).toMatchObject({ phase: 'idle', password: '', success: { key: 'backupExportedToast' } });
  });

  it('a wrong password fails before any confirmation and keeps the phase and password', async () => {
    const { flow, env } = backup({ readBackup: vi.fn(async () => Promise.reject(new Error('wrong-password'))) });
    flow.fileChosen('{"app":"nu-vok"}');
    expect(flow.canRestore).toBe(false);
    flow.setPassword('secret');
    await flow.confirmRestore();
    expect(env.confirmRestore).not.toHaveBeenCalled();
    expect(flow.current).toMatchObject({ phase: 'restore', password: 'secret', busy: false, error: { key: 'backupWrongPassword' } });
  });

  it('an unreadable file shows the bad-file text', () => {
    const { flow } = backup();
    flow.fileChosen(null);
    expect(flow.current.error).toEqual({ key: 'backupBadFile' });
  });

  it('declining the confirmation changes nothing', async () => {
    const { flow, env } = backup({ confirmRestore: vi.fn(async () => false) });
    flow.fileChosen('{}');
    flow.setPassword('secret');
    await flow.confirmRestore();
    expect(env.applyBackup).not.toHaveBeenCalled();
    expect(flow.current.busy).toBe(false);
  });

  it('a restore reports both codes and reloads 1.5 s later, staying busy until then', async () => {
    const { flow, env, clock } = backup();
    flow.fileChosen('{}');
    flow.setPassword('secret');
    await flow.confirmRestore();
    // The codes keep their direction inside an Arabic sentence.
    expect(flow.current.success).toEqual({ key: 'backupRestoredChanged', values: { old: ltrRun('AAAAAAA'), new: ltrRun('BBBBBBB') } });
    expect(flow.current.busy).toBe(true);
    await clock.advance(1499);
    expect(env.reload).not.toHaveBeenCalled();
    await clock.advance(1);
    expect(env.reload).toHaveBeenCalledTimes(1);
  });
});

describe('backup panel with the real backup file', () => {
  const SECRET = '9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60';

  function realFlow(env: ReturnType<typeof testEnv>['env'], confirm = true) {
    const clock = new FakeClock();
    const reload = vi.fn();
    const flow = new BackupFlow({
      exportBackup: (password) => exportIdentityBackup(password, 'Studio', env),
      readBackup: (text, password) => readIdentityBackup(text, password, env.subtle),
      applyBackup: (payload) => applyIdentityBackup(payload, env),
      confirmRestore: async () => confirm,
      reload,
      formatCode: (id) => id,
      setTimeout: clock.setTimeout,
    });
    return { flow, reload, clock };
  }

  it('exports on one device and restores on another, which then has the first identity', async () => {
    const source = testEnv({ [SECRET_KEY]: SECRET, 'nuvok.token': 'tok' });
    const exporting = realFlow(source.env).flow;
    exporting.startExport();
    exporting.setPassword('correct horse');
    await exporting.confirmExport();
    expect(source.downloads).toHaveLength(1);

    const target = testEnv({ [SECRET_KEY]: 'c'.repeat(64) });
    const { flow, reload, clock } = realFlow(target.env);
    for (const [text, password, shown] of [
      ['not json', 'correct horse', { key: 'backupBadFile' }],
      ['{"app":"other","kind":"identity-backup"}', 'correct horse', { key: 'backupNotNuvok' }],
      [source.downloads[0].text, 'wrong horse', { key: 'backupWrongPassword' }],
    ] as const) {
      flow.fileChosen(text);
      flow.setPassword(password);
      await flow.confirmRestore();
      expect(flow.current.error).toEqual(shown);
      expect(target.storage.getItem(SECRET_KEY)).toBe('c'.repeat(64));
    }
    flow.fileChosen(source.downloads[0].text);
    flow.setPassword('correct horse');
    await flow.confirmRestore();
    expect(flow.current.error).toBeNull();
    expect(flow.current.success).toMatchObject({ key: 'backupRestoredChanged' });
    expect(target.storage.getItem(SECRET_KEY)).toBe(SECRET);
    expect(target.storage.getItem('nuvok.token')).toBe('tok');
    await clock.advance(1500);
    expect(reload).toHaveBeenCalledTimes(1);
  }, 30000);
});

describe('connection and session', () => {
  it('stores the server address exactly as typed; requests use it without the final "/"', () => {
    const storage = memoryStorage();
    expect(readConnection(storage).mainServer).toBe('main');
    saveConnection(storage, 'http://127.0.0.1:8787/ ', '');
    expect(storage.getItem('nuvok.serverUrl')).toBe('http://127.0.0.1:8787/ ');
    expect(storage.getItem(MAIN_SERVER_KEY)).toBe('');
    expect(readConnection(storage)).toEqual({ serverUrl: 'http://127.0.0.1:8787', mainServer: 'main' });
  });

  it.each([
    ['nuvok://localhost/index.html?login=1', true, 'nuvok://localhost/index.html'],
    ['http://127.0.0.1:5173/?a=2&login=1#x', true, 'http://127.0.0.1:5173/?a=2#x'],
    ['http://127.0.0.1:5173/?login=0', false, 'http://127.0.0.1:5173/?login=0'],
  ])('%s opens the dialog: %s', (href, open, cleaned) => {
    expect(takeLoginParam(href)).toEqual({ open, cleaned });
  });

  it('signs in, registers, signs out and renames through the session, which keeps the account', async () => {
    const calls: string[] = [];
    let account: { email: string; displayName?: string } | null = null;
    const session = {
      signedIn: (reply: { token: string; user: { email: string; displayName?: string } }) => {
        calls.push(`signedIn ${reply.token}`);
        account = { ...reply.user };
      },
      signOut: () => {
        calls.push('signOut');
        account = null;
      },
      rename: (name: string) => void calls.push(`rename ${name}`),
      getState: () => ({ account }) as SessionState,
    };
    const api = {
      login: vi.fn(async (email: string, password: string) => {
        if (password !== 'pw') throw new Error('Invalid email or password');
        return { token: 't1', user: { email, displayName: 'Ann' } };
      }),
      register: vi.fn(async (email: string) => ({ token: 't2', user: { email } })),
    };
    const actions = sessionActions(api, session);
    await expect(actions.signIn('a@b.c', 'wrong')).rejects.toThrow('Invalid email or password');
    expect(calls).toEqual([]);
    expect(await actions.signIn('a@b.c', 'pw')).toEqual({ email: 'a@b.c', displayName: 'Ann' });
    await actions.register('n@b.c', 'pw', '');
    expect(api.register).toHaveBeenCalledWith('n@b.c', 'pw', undefined);
    actions.renameDevice('Desk');
    actions.signOut();
    expect(calls).toEqual(['signedIn t1', 'signedIn t2', 'rename Desk', 'signOut']);
  });
});
