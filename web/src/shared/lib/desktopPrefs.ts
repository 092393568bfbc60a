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
