import { afterEach, describe, expect, it, vi } from 'vitest';
import type { HostBridge } from '../hostBridge';
import { FakeNativeHost, flushPromises } from '../testing/fakeNativeHost';
import { createDesktopBridge, DRAG_DROP_EVENT, SHOW_BEFORE_CAPTURE_MS, SHOWN_SETTLE_MS } from './desktopBridge';
import { desktopPlatformName } from './desktopPlatform';

function setup(devicePixelRatio = 1) {
  const host = new FakeNativeHost();
  const bridge = createDesktopBridge(host, { devicePixelRatio, navigator: { platform: 'Linux x86_64' } });
  return { host, bridge };
}

afterEach(() => vi.restoreAllMocks());

describe('desktop bridge commands', () => {
  const file = { folderPath: '/s', relativePath: 'a/b.txt' };
  const cases: Array<[string, (b: HostBridge) => unknown, string, Record<string, unknown> | undefined]> = [
    ['minimize', (b) => b.minimize(), 'win_minimize', undefined],
    ['toggleMaximize', (b) => b.toggleMaximize(), 'win_toggle_maximize', undefined],
    ['close', (b) => b.close(), 'win_close', undefined],
    ['showWindow', (b) => b.showWindow!(), 'win_show', undefined],
    ['setKeepInTaskbar', (b) => b.setKeepInTaskbar!(true), 'set_keep_in_taskbar', { enabled: true }],
    ['setBadgeCount', (b) => b.setBadgeCount!(3), 'set_badge_count', { count: 3 }],
    ['pickFolder', (b) => b.pickFolder(), 'pick_folder', undefined],
    ['getFiles', (b) => b.getFiles('/s'), 'get_files', { folderPath: '/s', includeTrash: null }],
    ['getFiles trash', (b) => b.getFiles('/s', { includeTrash: true }), 'get_files', { folderPath: '/s', includeTrash: true }],
    ['getFiles empty options', (b) => b.getFiles('/s', {}), 'get_files', { folderPath: '/s', includeTrash: null }],
    ['readFileChunk', (b) => b.readFileChunk({ ...file, offset: 5, size: 9 }), 'read_file_chunk', { ...file, offset: 5, size: 9 }],
    ['writeFileChunk', (b) => b.writeFileChunk({ ...file, offset: 0, base64Data: 'QQ==', totalSize: 1 }), 'write_file_chunk', { ...file, offset: 0, base64Data: 'QQ==', totalSize: 1 }],
    ['deleteFile', (b) => b.deleteFile(file), 'delete_file', file],
    ['hashFile', (b) => b.hashFile!(file), 'hash_file', file],
    ['renameFile', (b) => b.renameFile!({ folderPath: '/s', fromRelativePath: 'x', toRelativePath: 'y' }), 'rename_file', { folderPath: '/s', fromRelativePath: 'x', toRelativePath: 'y' }],
    ['watchFolder', (b) => b.watchFolder({ folderPath: '/s' }), 'watch_folder', { folderPath: '/s' }],
    ['unwatchFolder', (b) => b.unwatchFolder({ folderPath: '/s' }), 'unwatch_folder', { folderPath: '/s' }],
    ['openFolder', (b) => b.openFolder('/s'), 'open_folder', { folderPath: '/s' }],
    ['getDefaultSyncPath', (b) => b.getDefaultSyncPath('Desk'), 'get_default_sync_path', { peerName: 'Desk' }],
    ['copyFilesToFolder', (b) => b.copyFilesToFolder({ targetFolder: '/t', sources: ['/a'] }), 'copy_files_to_folder', { targetFolder: '/t', sources: ['/a'] }],
    ['copyFilesToFolder new', (b) => b.copyFilesToFolder({ targetFolder: '/t', sources: ['/a'], createMissing: true }), 'copy_files_to_folder', { targetFolder: '/t', sources: ['/a'], createMissing: true }],
    ['ownDataPaths', (b) => b.ownDataPaths!('/home/u'), 'get_own_data_paths', { folderPath: '/home/u' }],
    ['openFile', (b) => b.openFile!(file), 'open_file', file],
    ['showInFolder', (b) => b.showInFolder!(file), 'show_in_folder', file],
    ['isRunOnStartup', (b) => b.isRunOnStartup(), 'is_run_on_startup', undefined],
    ['setRunOnStartup', (b) => b.setRunOnStartup(false), 'set_run_on_startup', { enabled: false }],
    ['registerContextMenu', (b) => b.registerContextMenu([{ id: 'd', name: 'D', folders: [] }]), 'register_context_menu', { devices: [{ id: 'd', name: 'D', folders: [] }] }],
    ['unregisterContextMenu', (b) => b.unregisterContextMenu(), 'unregister_context_menu', undefined],
    ['simulateInput key', (b) => b.simulateInput!({ event_type: 'keydown', key: 'a', code: 'KeyA' }), 'simulate_input', { eventType: 'keydown', key: 'a', code: 'KeyA' }],
    ['simulateInput wheel', (b) => b.simulateInput!({ event_type: 'wheel', x: 3, y: 0, posX: 0.5, posY: 0.5 }), 'simulate_input', { eventType: 'wheel', x: 3, y: 0 }],
    ['writeClipboard', (b) => b.writeClipboard!('hi'), 'write_clipboard', { text: 'hi' }],
    ['readClipboard', (b) => b.readClipboard!(), 'read_clipboard', undefined],
    ['captureScreen', (b) => b.captureScreen!(), 'capture_screen', undefined],
    ['restorePreScreenshotWindow', (b) => b.restorePreScreenshotWindow!(), 'restore_pre_screenshot_window', undefined],
    ['rememberPreRemoteWindow', (b) => b.rememberPreRemoteWindow!(), 'remember_pre_remote_window', undefined],
    ['restorePreRemoteWindow', (b) => b.restorePreRemoteWindow!(), 'restore_pre_remote_window', undefined],
    ['setRemoteController', (b) => b.setRemoteController!('Alpha Desk'), 'set_remote_controller', { name: 'Alpha Desk' }],
    ['setRemoteController none', (b) => b.setRemoteController!(null), 'set_remote_controller', { name: null }],
    ['captureScreenJpeg', (b) => b.captureScreenJpeg!(), 'capture_screen_jpeg', undefined],
    ['startScreenStream', (b) => b.startScreenStream!(), 'start_screen_stream', undefined],
    ['stopScreenStream', (b) => b.stopScreenStream!(), 'stop_screen_stream', undefined],
    ['registerScreenshotHotkey', (b) => b.registerScreenshotHotkey!('Ctrl+Shift+S'), 'register_screenshot_hotkey', { hotkey: 'Ctrl+Shift+S' }],
    ['unregisterScreenshotHotkey', (b) => b.unregisterScreenshotHotkey!(), 'unregister_screenshot_hotkey', undefined],
    ['enableKeyboardCapture', (b) => b.enableKeyboardCapture!(), 'enable_keyboard_capture', undefined],
    ['disableKeyboardCapture', (b) => b.disableKeyboardCapture!(), 'disable_keyboard_capture', undefined],
    ['downloadAndInstallUpdate', (b) => b.downloadAndInstallUpdate!({ url: 'https://u/x.deb', sha256: null, fileName: 'x.deb' }), 'download_and_install_update', { url: 'https://u/x.deb', sha256: null, fileName: 'x.deb' }],
  ];

  it.each(cases)('%s sends its command with exactly its keys', (_name, run, command, args) => {
    const { host, bridge } = setup();
    run(bridge);
    expect(host.calls).toEqual([{ command, args }]);
  });

  it('returns the reply and passes a rejection through unchanged', async () => {
    const { host, bridge } = setup();
    host.replies.set('hash_file', () => 'ab'.repeat(32));
    host.replies.set('delete_file', () => {
      throw 'Access is denied. (os error 5)';
    });
    await expect(bridge.hashFile!({ folderPath: '/s', relativePath: 'x' })).resolves.toBe('ab'.repeat(32));
    await expect(bridge.deleteFile({ folderPath: '/s', relativePath: 'x' })).rejects.toBe('Access is denied. (os error 5)');
  });

  it.each([
    [null, 'restarting'],
    ['handed-over', 'handed-over'],
  ] as const)('an update install answered %j reads as %s', async (reply, result) => {
    const { host, bridge } = setup();
    host.replies.set('download_and_install_update', () => reply);
    await expect(bridge.downloadAndInstallUpdate!({ url: 'https://u/x.deb', sha256: 'ab', fileName: 'x.deb' })).resolves.toBe(result);
  });

  it('sends window and watch commands without waiting and logs their failure', async () => {
    const { host, bridge } = setup();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.replies.set('win_minimize', () => {
      throw 'no window';
    });
    expect(bridge.minimize()).toBeUndefined();
    await flushPromises();
    expect(error).toHaveBeenCalledWith(expect.stringContaining('win_minimize'), 'no window');
  });

  // A remote-control request brings the window forward, and the accepted session then starts the
  // stream, which hides a shown window: a show landing after the stream's look left the window
  // over the streamed screen, and a hide right after the show stopped the page until shown again.
  describe('captures after a show', () => {
    afterEach(() => vi.useRealTimers());

    it.each([
      ['startScreenStream', (b: HostBridge) => b.startScreenStream!(), 'start_screen_stream'],
      ['captureScreenJpeg', (b: HostBridge) => b.captureScreenJpeg!(), 'capture_screen_jpeg'],
      ['captureScreen', (b: HostBridge) => b.captureScreen!(), 'capture_screen'],
    ] as const)('%s waits until a show sent before it has reached the window and settled there', async (_name, run, command) => {
      vi.useFakeTimers();
      const { host, bridge } = setup();
      let shown!: () => void;
      host.replies.set('win_show', () => new Promise<void>((resolve) => (shown = resolve)));
      bridge.showWindow!();
      const started = run(bridge);
      await vi.advanceTimersByTimeAsync(SHOW_BEFORE_CAPTURE_MS / 2);
      expect(host.calls.map((c) => c.command)).toEqual(['win_show']);
      shown();
      await vi.advanceTimersByTimeAsync(SHOWN_SETTLE_MS - 1);
      expect(host.calls.map((c) => c.command)).toEqual(['win_show']);
      await vi.advanceTimersByTimeAsync(1);
      await started;
      expect(host.calls.map((c) => c.command)).toEqual(['win_show', command]);
      // Long after the show it goes at once.
      run(bridge);
      expect(host.calls.map((c) => c.command)).toEqual(['win_show', command, command]);
    });

    it('does not wait long for a show that never ends, nor after a show that failed', async () => {
      vi.useFakeTimers();
      const { host, bridge } = setup();
      host.replies.set('win_show', () => new Promise<void>(() => {}));
      bridge.showWindow!();
      const started = bridge.startScreenStream!();
      await vi.advanceTimersByTimeAsync(SHOW_BEFORE_CAPTURE_MS - 1);
      expect(host.calls.map((c) => c.command)).toEqual(['win_show']);
      await vi.advanceTimersByTimeAsync(1);
      await started;
      expect(host.calls.map((c) => c.command)).toEqual(['win_show', 'start_screen_stream']);

      const failing = setup();
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      failing.host.replies.set('win_show', () => Promise.reject('no window'));
      failing.bridge.showWindow!();
      const afterFailure = failing.bridge.startScreenStream!();
      await vi.advanceTimersByTimeAsync(SHOWN_SETTLE_MS);
      await afterFailure;
      expect(failing.host.calls.map((c) => c.command)).toEqual(['win_show', 'start_screen_stream']);
      expect(error).toHaveBeenCalledWith(expect.stringContaining('win_show'), 'no window');
    });
  });

  it('reports the platform from the browser platform text', () => {
    expect(setup().bridge.platform).toBe('linux');
    expect(setup().bridge.isDesktop).toBe(true);
    expect(desktopPlatformName('MacIntel')).toBe('macos');
    expect(desktopPlatformName('Win32')).toBe('windows');
    expect(desktopPlatformName(undefined)).toBe('linux');
  });
});

describe('desktop bridge events', () => {
  it.each([
    ['onWindowFocused', 'window:focused', undefined, []],
    ['onScreenshotHotkey', 'screenshot-hotkey', undefined, []],
    ['onFolderChange', 'fs:onFolderChange', { folderPath: '/s', eventType: 'modify', filename: 'a' }, [{ folderPath: '/s', eventType: 'modify', filename: 'a' }]],
    ['onContextMenuDrop', 'context-menu-drop', { folderId: 4, count: 2, failed: 1 }, [{ folderId: 4, count: 2, failed: 1 }]],
    ['onUpdateProgress', 'update://progress', { downloaded: 10, total: 0 }, [{ downloaded: 10, total: 0 }]],
  ] as const)('%s delivers "%s" until disposed', async (op, event, payload, expectedArgs) => {
    const { host, bridge } = setup();
    const callback = vi.fn();
    const dispose = (bridge[op] as (cb: (...a: unknown[]) => void) => () => void)(callback);
    await flushPromises();
    host.emit(event, payload);
    expect(callback).toHaveBeenCalledTimes(1);
    expect(callback.mock.calls[0]).toEqual(expectedArgs);
    dispose();
    host.emit(event, payload);
    expect(callback).toHaveBeenCalledTimes(1);
    expect(host.activeListeners(event)).toBe(0);
  });

  it('removes a listener whose disposer ran before its registration completed', async () => {
    const { host, bridge } = setup();
    host.holdRegistrations = true;
    const callback = vi.fn();
    const dispose = bridge.onFolderChange(callback);
    dispose();
    host.completeRegistrations();
    await flushPromises();
    host.emit('fs:onFolderChange', { folderPath: '/s' });
    expect(callback).not.toHaveBeenCalled();
    expect(host.activeListeners('fs:onFolderChange')).toBe(0);
  });

  it('turns physical drag positions into CSS pixels and forwards paths', async () => {
    const { host, bridge } = setup(1.5);
    const events: unknown[] = [];
    bridge.onDragDrop((e) => events.push(e));
    await flushPromises();
    host.emit(DRAG_DROP_EVENT, { type: 'enter', paths: ['/home/u/a.txt'], position: { x: 30, y: 15 } });
    host.emit(DRAG_DROP_EVENT, { type: 'over', position: { x: 45, y: 60 } });
    host.emit(DRAG_DROP_EVENT, { type: 'drop', paths: ['/home/u/a.txt'], position: { x: 300, y: 150 } });
    host.emit(DRAG_DROP_EVENT, { type: 'leave', position: { x: 0, y: 0 } });
    expect(events).toEqual([
      { type: 'enter', paths: ['/home/u/a.txt'], position: { x: 20, y: 10 } },
      { type: 'over', position: { x: 30, y: 40 } },
      { type: 'drop', paths: ['/home/u/a.txt'], position: { x: 200, y: 100 } },
      { type: 'leave' },
    ]);
  });

  it('logs a failed drag registration and gives a disposer that does nothing', async () => {
    const { host, bridge } = setup();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.failRegistrations = 'no webview';
    const dispose = bridge.onDragDrop(() => {});
    await flushPromises();
    expect(error).toHaveBeenCalledWith('[nuvok] onDragDropEvent failed', 'no webview');
    expect(() => dispose()).not.toThrow();
  });
});
