// Builds the sharing feature for one page from what the composition root has.
import type { HostBridge } from '../../platform/hostBridge';
import type { SignalPayload } from '../../services/signaling';
import type { TextKey } from '../../shared/i18n';
import { copyImage, copyText } from '../../shared/kit';
import { systemClock } from '../../shared/lib/clock';
import type { KeyValueStorage } from '../../shared/lib/storage';
import { HotkeyScreenshotFlow } from './core/hotkeyScreenshot';
import { databaseImageStore, memoryImageStore, type ImageDatabase, type SharedImageStore } from './core/imageStore';
import { LAST_PEER_KEY, SharingController, type ToastValues } from './core/sharingController';
import { afterTwoFrames, dataUrlToCanvas, pageImageEnv, pageSaveElsewhere } from './pageAdapters';
import type { ImageEnv } from './core/imagePreparation';

export interface SharingOptions {
  bridge: HostBridge | null;
  storage: KeyValueStorage;
  database: ImageDatabase | null;
  /** Emits a relayed signal; false without a server connection. */
  send(toDeviceId: string, payload: SignalPayload): boolean;
  toast(key: TextKey, values?: ToastValues): void;
  notifyActivity(count: number): void;
  deviceName(): string;
}

export interface SharingFeature {
  readonly controller: SharingController;
  readonly images: SharedImageStore;
  readonly imageEnv: ImageEnv;
  readonly bridge: HostBridge | null;
  /** Present where the host has the screenshot hotkey and native capture. */
  readonly hotkey: HotkeyScreenshotFlow<HTMLCanvasElement> | null;
  /** Hands a file to the composer and opens it. */
  openComposer(file?: File | null): void;
  /** The composer's request: open, with or without a file; null while closed. */
  composerRequest(): ComposerRequest | null;
  closeComposer(): void;
  subscribeComposer(listener: () => void): () => void;
  /** Listens for the screenshot hotkey; answers the disposer. */
  start(): () => void;
  toast(key: TextKey, values?: ToastValues): void;
  /** The device chosen last, as stored. */
  rememberedRecipient(): string | null;
}

export interface ComposerRequest {
  file: File | null;
  /** Changes with each request, so a file arriving while open is attached. */
  serial: number;
}

export function createSharing(options: SharingOptions): SharingFeature {
  const { bridge } = options;
  const warn = (...args: unknown[]) => console.warn(...args);
  const images = options.database ? databaseImageStore(options.database, () => Date.now()) : memoryImageStore();
  const controller = new SharingController({
    send: options.send,
    storage: options.storage,
    images,
    clock: systemClock,
    deviceName: options.deviceName,
    toast: options.toast,
    notifyActivity: options.notifyActivity,
    copyText: (text) => copyText(text),
    copyImage: (blob) => copyImage(blob),
    host: bridge ? { isDesktop: bridge.isDesktop, pickFolder: () => bridge.pickFolder(), writeFileChunk: (r) => bridge.writeFileChunk(r) } : null,
    saveElsewhere: pageSaveElsewhere,
    warn,
  });

  let composer: ComposerRequest | null = null;
  let serial = 0;
  const composerListeners = new Set<() => void>();
  const setComposer = (next: ComposerRequest | null) => {
    composer = next;
    for (const listener of [...composerListeners]) listener();
  };
  const openComposer = (file?: File | null) => setComposer({ file: file ?? null, serial: ++serial });

  const captureScreen = bridge?.captureScreen;
  const hotkey =
    bridge?.onScreenshotHotkey && captureScreen
      ? new HotkeyScreenshotFlow<HTMLCanvasElement>({
          captureScreen: () => captureScreen(),
          restorePreScreenshotWindow: () => bridge.restorePreScreenshotWindow?.() ?? Promise.resolve(),
          showWindow: () => bridge.showWindow?.(),
          toCanvas: (dataUrl) => dataUrlToCanvas(dataUrl),
          afterPaint: afterTwoFrames,
          openComposer,
          now: () => Date.now(),
          warn,
        })
      : null;

  return {
    controller,
    images,
    imageEnv: pageImageEnv,
    bridge,
    hotkey,
    openComposer,
    composerRequest: () => composer,
    closeComposer: () => setComposer(null),
    toast: options.toast,
    rememberedRecipient: () => options.storage.getItem(LAST_PEER_KEY),
    subscribeComposer(listener) {
      composerListeners.add(listener);
      return () => void composerListeners.delete(listener);
    },
    start() {
      // The hotkey itself is registered by the settings when the main screen starts.
      const stop = hotkey && bridge?.onScreenshotHotkey ? bridge.onScreenshotHotkey(() => void hotkey.onHotkey()) : null;
      return () => stop?.();
    },
  };
}
