// Remote-control settings kept in this device's web storage.
import type { KeyValueStorage } from '../../../shared/lib/storage';
import { isQuality, type Quality } from './quality';

export const ENABLED_KEY = 'nuvok.remoteControl.enabled';
export const PIN_RECORD_KEY = 'nuvok.remoteControl.pin';
export const OPTIONS_KEY_PREFIX = 'nuvok.remoteControl.opts.';
export const SETTINGS_CHANGED_EVENT = 'nuvok.remoteControl.settingsChanged';

export interface RemoteOptions {
  defaultQuality: Quality;
  enableAudio: boolean;
  enableClipboard: boolean;
  autoFullscreen: boolean;
}

export const defaultRemoteOptions: RemoteOptions = {
  defaultQuality: 'medium',
  enableAudio: true,
  enableClipboard: true,
  autoFullscreen: false,
};

export function isRemoteEnabled(storage: KeyValueStorage): boolean {
  return storage.getItem(ENABLED_KEY) !== 'false';
}

export function setRemoteEnabled(storage: KeyValueStorage, enabled: boolean): void {
  storage.setItem(ENABLED_KEY, enabled ? 'true' : 'false');
}

export function pinRecord(storage: KeyValueStorage): string {
  return storage.getItem(PIN_RECORD_KEY) ?? '';
}

/** Forgets the PIN: every request is then asked for again, as on a fresh device. */
export function removePin(storage: KeyValueStorage): void {
  storage.removeItem(PIN_RECORD_KEY);
}

/** The stored options of one peer as written, or null when there are none or they do not parse. */
export function storedOptions(storage: KeyValueStorage, peerId: string): Partial<RemoteOptions> | null {
  const raw = storage.getItem(OPTIONS_KEY_PREFIX + peerId);
  if (!raw) return null;
  try {
    const parsed = JSON.parse(raw) as unknown;
    return parsed && typeof parsed === 'object' ? (parsed as Partial<RemoteOptions>) : null;
  } catch {
    return null;
  }
}

/** The options of one peer with each absent field at its default. */
export function remoteOptions(storage: KeyValueStorage, peerId: string): RemoteOptions {
  const stored = storedOptions(storage, peerId) ?? {};
  return {
    defaultQuality: isQuality(stored.defaultQuality) ? stored.defaultQuality : defaultRemoteOptions.defaultQuality,
    enableAudio: typeof stored.enableAudio === 'boolean' ? stored.enableAudio : true,
    enableClipboard: typeof stored.enableClipboard === 'boolean' ? stored.enableClipboard : true,
    autoFullscreen: typeof stored.autoFullscreen === 'boolean' ? stored.autoFullscreen : false,
  };
}

/** Forgets what was chosen for a peer, as for a device never paired. */
export function forgetRemoteOptions(storage: KeyValueStorage, peerId: string): void {
  storage.removeItem(OPTIONS_KEY_PREFIX + peerId);
}

export function saveRemoteOptions(storage: KeyValueStorage, peerId: string, options: RemoteOptions): void {
  const { defaultQuality, enableAudio, enableClipboard, autoFullscreen } = options;
  storage.setItem(OPTIONS_KEY_PREFIX + peerId, JSON.stringify({ defaultQuality, enableAudio, enableClipboard, autoFullscreen }));
}
