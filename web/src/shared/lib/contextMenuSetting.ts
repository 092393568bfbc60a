// Whether this device's synced folders are offered in the file manager's
// right-click menu. The settings dialog switches it; the folder feature follows it.
import type { KeyValueStorage } from './storage';

export const CONTEXT_MENU_ENABLED_KEY = 'nuvok.contextMenuEnabled.v1';
/** Window event, without detail, fired after the setting is written. */
export const CONTEXT_MENU_ENABLED_EVENT = 'nuvok:contextMenuEnabledChanged';

/** Absent or "1" is on. */
export function isContextMenuEnabled(storage: Pick<KeyValueStorage, 'getItem'> | null): boolean {
  if (!storage) return false;
  try {
    const value = storage.getItem(CONTEXT_MENU_ENABLED_KEY);
    return value === null || value === '1';
  } catch {
    return true;
  }
}

export function setContextMenuEnabled(storage: KeyValueStorage, on: boolean, fire: () => void): void {
  try {
    storage.setItem(CONTEXT_MENU_ENABLED_KEY, on ? '1' : '0');
  } catch {
    // Storage refused: the page still follows the switch until reloaded.
  }
  fire();
}
