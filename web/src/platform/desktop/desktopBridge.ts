// The bridge inside this program's window: each operation is one native
// command or one native event of the shell.
import type {
  ChunkBytesWrite,
  ChunkRequest,
  ChunkWrite,
  ContextMenuDrop,
  DragDropEvent,
  DragDropType,
  FileEntry,
  FileReference,
  FolderChange,
  HostBridge,
  RemoteInputRecord,
  UpdateProgress,
} from '../hostBridge';
import type { NativeHost } from './nativeHost';
import { CHUNK_SOCKET_CLOSED, createChunkSocket, type ChunkSocketLike } from './chunkSocket';
import { base64ToBytes, bytesToBase64 } from '../../shared/lib/base64';
import { deferredSubscription } from '../../shared/lib/subscription';
import { desktopPlatformName } from './desktopPlatform';

/** The shell's event for file drags over the window, positions in physical pixels. */
export const DRAG_DROP_EVENT = 'nuvok://drag-drop';

interface NativeDragDrop {
  type: DragDropType;
  paths?: string[];
  position?: { x: number; y: number };
}

interface DesktopWindow {
  devicePixelRatio?: number;
  navigator?: { platform?: string };
  WebSocket?: new (url: string) => ChunkSocketLike;
}

const SIMULATED_INPUT_KEYS = ['x', 'y', 'button', 'key', 'code'] as const;

/** The longest a capture waits for a show sent before it (the show runs off the shell's main thread). */
export const SHOW_BEFORE_CAPTURE_MS = 2_000;
/** How long a shown window stays up before a capture hides it again: the page draws its first frames there. */
export const SHOWN_SETTLE_MS = 600;

export function createDesktopBridge(host: NativeHost, win: DesktopWindow | undefined): HostBridge {
  const call = <T>(command: string, args?: Record<string, unknown>): Promise<T> =>
    args === undefined ? host.invoke<T>(command) : host.invoke<T>(command, args);
  const done = (command: string, args?: Record<string, unknown>) => call<void>(command, args);

  // Window and watch commands are sent without waiting; a failure only reaches the console.
  const send = (command: string, args?: Record<string, unknown>): void => {
    call(command, args).catch((error) => console.error(`[nuvok] ${command} failed`, error));
  };

  // A capture hides the window when it is shown, so a show sent before it must
  // have reached the window first: the shell runs the show as a task of its own,
  // and a show landing after the capture's look leaves the window over the
  // captured screen (a remote-control request brings the window forward, then
  // the accepted session starts the stream). Nor is a window hidden right after
  // it came up: the engine can leave the page stopped, in the middle of its first
  // frame, until the window is shown again.
  let showing: Promise<void> | null = null;
  let shownAt = -Infinity;
  const showWindow = () => {
    const shown = call<void>('win_show').catch((error) => console.error('[nuvok] win_show failed', error));
    const current = shown.then(() => {
      shownAt = Date.now();
      if (showing === current) showing = null;
    });
    showing = current;
  };
  const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
  const afterShow = async <T>(command: string): Promise<T> => {
    const pending = showing;
    if (pending) {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const bound = new Promise<void>((resolve) => (timer = setTimeout(resolve, SHOW_BEFORE_CAPTURE_MS)));
      await Promise.race([pending, bound]).finally(() => clearTimeout(timer));
    }
    const settle = shownAt + SHOWN_SETTLE_MS - Date.now();
    if (settle > 0) await wait(settle);
    return call<T>(command);
  };

  const listenTo = <T>(event: string, handler: (payload: T) => void) =>
    deferredSubscription(
      () => host.listen<T>(event, handler),
      (error) => console.error(`[nuvok] listening to ${event} failed`, error),
    );

  const pixelRatio = () => {
    const ratio = win?.devicePixelRatio;
    return typeof ratio === 'number' && ratio > 0 ? ratio : 1;
  };

  const toPageDragEvent = (native: NativeDragDrop): DragDropEvent => {
    const event: DragDropEvent = { type: native.type };
    if (native.paths !== undefined) event.paths = native.paths;
    if (native.type !== 'leave' && native.position) {
      const ratio = pixelRatio();
      event.position = { x: native.position.x / ratio, y: native.position.y / ratio };
    }
    return event;
  };

  // Chunk bytes skip Base64 and the web channel when the shell serves them.
  const chunkSocketUrl = host.chunkSocketUrl?.() ?? '';
  const Socket = win?.WebSocket;
  const bytePath = chunkSocketUrl && Socket ? createChunkSocket(chunkSocketUrl, (url) => new Socket(url)) : null;
  // A chunk caught by a closing socket goes once more through the commands
  // (the same bytes at the same place), so a lost socket costs speed, not the chunk.
  const orCommand = <T>(attempt: Promise<T>, command: () => Promise<T>) =>
    attempt.catch((error) => (error === CHUNK_SOCKET_CLOSED ? command() : Promise.reject(error)));
  const readChunkBytes = (request: ChunkRequest) =>
    orCommand(bytePath!.read(request), async () => {
      const encoded = await call<string | null>('read_file_chunk', { ...request });
      return encoded === null ? null : base64ToBytes(encoded);
    });
  const writeChunkBytes = ({ data, ...request }: ChunkBytesWrite) =>
    orCommand(bytePath!.write({ ...request, data }), () =>
      call<boolean>('write_file_chunk', { ...request, base64Data: bytesToBase64(data) }),
    );

  return {
    isDesktop: true,
    platform: desktopPlatformName(win?.navigator?.platform),

    minimize: () => send('win_minimize'),
    toggleMaximize: () => send('win_toggle_maximize'),
    close: () => send('win_close'),
    showWindow,
    setKeepInTaskbar: (enabled) => done('set_keep_in_taskbar', { enabled }),
    setBadgeCount: (count) => done('set_badge_count', { count }),
    onWindowFocused: (callback) => listenTo('window:focused', () => callback()),

    pickFolder: () => call<string | null>('pick_folder'),
    getFiles: (folderPath, options) =>
      call<FileEntry[]>('get_files', { folderPath, includeTrash: options?.includeTrash ?? null }),
    readFileChunk: (request: ChunkRequest) =>
      call<string | null>('read_file_chunk', request as unknown as Record<string, unknown>),
    writeFileChunk: (request: ChunkWrite) =>
      call<boolean>('write_file_chunk', request as unknown as Record<string, unknown>),
    // Placing has no command to fall back on: a socket closing under it fails the attempt.
    ...(bytePath ? { readFileChunkBytes: readChunkBytes, writeFileChunkBytes: writeChunkBytes, placeFile: bytePath.place } : {}),
    deleteFile: (file: FileReference) => call<boolean>('delete_file', { ...file }),
    hashFile: (file) => call<string | null>('hash_file', { ...file }),
    renameFile: (request) => call<boolean>('rename_file', { ...request }),
    watchFolder: (folder) => send('watch_folder', { ...folder }),
    unwatchFolder: (folder) => send('unwatch_folder', { ...folder }),
    onFolderChange: (callback) => listenTo<FolderChange>('fs:onFolderChange', (change) => callback(change)),
    openFolder: (folderPath) => done('open_folder', { folderPath }),
    getDefaultSyncPath: (peerName) => call<string>('get_default_sync_path', { peerName }),
    copyFilesToFolder: ({ targetFolder, sources, createMissing }) =>
      call<number>('copy_files_to_folder', createMissing ? { targetFolder, sources, createMissing } : { targetFolder, sources }),
    ownDataPaths: (folderPath) => call<string[]>('get_own_data_paths', { folderPath }),
    openFile: (file) => done('open_file', { ...file }),
    showInFolder: (file) => done('show_in_folder', { ...file }),
    onDragDrop: (callback) =>
      deferredSubscription(
        () => host.listen<NativeDragDrop>(DRAG_DROP_EVENT, (payload) => callback(toPageDragEvent(payload))),
        (error) => console.error('[nuvok] onDragDropEvent failed', error),
      ),

    isRunOnStartup: () => call<boolean>('is_run_on_startup'),
    setRunOnStartup: (enabled) => done('set_run_on_startup', { enabled }),
    registerContextMenu: (devices) => done('register_context_menu', { devices }),
    unregisterContextMenu: () => done('unregister_context_menu'),
    onContextMenuDrop: (callback) => listenTo<ContextMenuDrop>('context-menu-drop', (drop) => callback(drop)),

    simulateInput: (input: RemoteInputRecord) => {
      const args: Record<string, unknown> = { eventType: input.event_type };
      for (const key of SIMULATED_INPUT_KEYS) {
        if (input[key] !== undefined) args[key] = input[key];
      }
      return done('simulate_input', args);
    },
    writeClipboard: (text) => done('write_clipboard', { text }),
    readClipboard: () => call<string>('read_clipboard'),
    captureScreen: () => afterShow<string>('capture_screen'),
    restorePreScreenshotWindow: () => done('restore_pre_screenshot_window'),
    rememberPreRemoteWindow: () => done('remember_pre_remote_window'),
    restorePreRemoteWindow: () => done('restore_pre_remote_window'),
    setRemoteController: (name) => done('set_remote_controller', { name }),
    onEndRemoteSession: (callback) => listenTo('tray:end-remote-session', () => callback()),
    captureScreenJpeg: () => afterShow<string>('capture_screen_jpeg'),
    startScreenStream: () => afterShow<void>('start_screen_stream'),
    stopScreenStream: () => done('stop_screen_stream'),
    registerScreenshotHotkey: (hotkey) => done('register_screenshot_hotkey', { hotkey }),
    unregisterScreenshotHotkey: () => done('unregister_screenshot_hotkey'),
    enableKeyboardCapture: () => done('enable_keyboard_capture'),
    disableKeyboardCapture: () => done('disable_keyboard_capture'),
    onScreenshotHotkey: (callback) => listenTo('screenshot-hotkey', () => callback()),
    frameUrl: (after) => host.frameUrl(after),

    getOrCreateDeviceKey: (seedHex) => call<unknown>('get_or_create_device_key', { seedHex }),
    overwriteDeviceKey: (seedHex) => done('overwrite_device_key', { seedHex }),

    downloadAndInstallUpdate: ({ url, sha256, fileName }) =>
      call<unknown>('download_and_install_update', { url, sha256, fileName }).then((reply) =>
        reply === 'handed-over' ? 'handed-over' : 'restarting',
      ),
    onUpdateProgress: (callback) => listenTo<UpdateProgress>('update://progress', (progress) => callback(progress)),
  };
}
