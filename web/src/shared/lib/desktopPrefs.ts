// Desktop preferences the frame reads; the settings dialog stores them. Absent or "1" means on.
import { pageStorage } from './storage';

export const POPUP_ON_ACTIVITY_KEY = 'nuvok.popupOnActivity.v1';
export const TASKBAR_BADGE_KEY = 'nuvok.taskbarBadgeEnabled.v1';
/** Window event, without detail, announcing a change of either preference. */
export const DESKTOP_PREFS_EVENT = 'nuvok:desktopPrefsChanged';

export interface PrefsStorage {
  getItem(key: string): string | null;
}

function isOn(key: string, storage: PrefsStorage | undefined): boolean {
  try {
    const value = storage?.getItem(key) ?? null;
    return value === null || value === '1';
  } catch {
    return true;
  }
}

export function isPopupOnActivityEnabled(storage: PrefsStorage | undefined = pageStorage()): boolean {
  return isOn(POPUP_ON_ACTIVITY_KEY, storage);
}

export function isTaskbarBadgeEnabled(storage: PrefsStorage | undefined = pageStorage()): boolean {
  return isOn(TASKBAR_BADGE_KEY, storage);
}

export const CONTEXT_MENU_KEY = 'nuvok.contextMenuEnabled.v1';
/** Window event, without detail, announcing a change of the send-to menu preference. */
export const CONTEXT_MENU_EVENT = 'nuvok:contextMenuEnabledChanged';

export function isContextMenuEnabled(storage: PrefsStorage | undefined = pageStorage()): boolean {
  return isOn(CONTEXT_MENU_KEY, storage);
}

export const SCREENSHOT_HOTKEY_KEY = 'nuvok.screenshotHotkey';
export const DEFAULT_SCREENSHOT_HOTKEY = 'Ctrl+Shift+S';

/**
 * The hotkey to register when the main screen starts. With the key absent
 * (never set, or cleared by the user since the last start) the default is
 * stored and used; a stored text, even an empty one, is kept as it is.
 * '' means none.
 */
export function screenshotHotkeyAtStart(storage: PrefsStorage & { setItem(key: string, value: string): void }): string {
  try {
    const stored = storage.getItem(SCREENSHOT_HOTKEY_KEY);
    if (stored !== null) return stored;
    storage.setItem(SCREENSHOT_HOTKEY_KEY, DEFAULT_SCREENSHOT_HOTKEY);
  } catch {
    // storage refused: the default still applies for this run
  }
  return DEFAULT_SCREENSHOT_HOTKEY;
}
