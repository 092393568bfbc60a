// The file manager's "send to" entries: one sub-menu per paired device, one
// item per shared folder this device can send from. The native side keeps the
// list; the page hands it over whenever it changes.
import type { MenuDevice } from '../../../platform/hostBridge';
import type { KeyValueStorage } from '../../../shared/lib/storage';
import type { PairedDeviceView } from './types';

export const CONTEXT_MENU_LAST_KEY = 'nuvok.contextMenuLastHash.v1';
const OFF = '__OFF__';

export function buildContextMenuTargets(devices: readonly PairedDeviceView[]): MenuDevice[] {
  const out: MenuDevice[] = [];
  for (const device of devices) {
    if (device.status !== 'accepted') continue;
    const folders = device.folders
      .filter((f) => f.status === 'accepted' && !!f.myLocal?.localPath && (f.myLocal.mode ?? 'send_receive') !== 'receive_only')
      .map((f) => ({ id: f.id, label: f.label, local_path: f.myLocal!.localPath }));
    if (folders.length > 0) out.push({ id: device.id, name: device.name, folders });
  }
  return out;
}

export interface MenuRegistrar {
  registerContextMenu(devices: MenuDevice[]): Promise<void>;
  unregisterContextMenu(): Promise<void>;
}

/**
 * Keeps the native entries in step with the device list. The list is sent
 * once per page start, then again only when it changed or the last attempt failed.
 */
export class ContextMenuSync {
  private marker: string | null = null;

  constructor(
    private readonly registrar: MenuRegistrar | null,
    private readonly storage: KeyValueStorage,
    private readonly warn: (...args: unknown[]) => void,
  ) {}

  async update(devices: readonly PairedDeviceView[], enabled: boolean): Promise<void> {
    const registrar = this.registrar;
    if (!registrar) return;
    if (!enabled) {
      if (this.marker === OFF) return;
      this.marker = OFF;
      this.storageDo(() => this.storage.removeItem(CONTEXT_MENU_LAST_KEY));
      try {
        await registrar.unregisterContextMenu();
      } catch (error) {
        this.warn('[nuvok] unregister ctx menu failed', error);
      }
      return;
    }
    const targets = buildContextMenuTargets(devices);
    const text = JSON.stringify(targets);
    let stored: string | null = null;
    this.storageDo(() => (stored = this.storage.getItem(CONTEXT_MENU_LAST_KEY)));
    if (this.marker === text && stored === text) return;
    try {
      await registrar.registerContextMenu(targets);
      this.marker = text;
      this.storageDo(() => this.storage.setItem(CONTEXT_MENU_LAST_KEY, text));
    } catch (error) {
      this.warn('[nuvok] register ctx menu failed', error);
    }
  }

  private storageDo(fn: () => void): void {
    try {
      fn();
    } catch {
      // Storage refused: the next change registers again.
    }
  }
}
