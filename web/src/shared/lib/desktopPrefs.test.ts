import { describe, expect, it } from 'vitest';
import {
  CONTEXT_MENU_KEY,
  isContextMenuEnabled,
  isPopupOnActivityEnabled,
  isTaskbarBadgeEnabled,
  POPUP_ON_ACTIVITY_KEY,
  SCREENSHOT_HOTKEY_KEY,
  screenshotHotkeyAtStart,
  TASKBAR_BADGE_KEY,
} from './desktopPrefs';
import { memoryStorage } from './storage';
import { appVersion, BUILT_IN_VERSION } from './appVersion';

const store = (data: Record<string, string>) => ({ getItem: (k: string) => data[k] ?? null });

describe('desktop preferences', () => {
  it.each([
    [undefined, true],
    ['1', true],
    ['0', false],
    ['true', false],
  ])('stored %s reads as %s', (value, on) => {
    const data: Record<string, string> =
      value === undefined ? {} : { [POPUP_ON_ACTIVITY_KEY]: value, [TASKBAR_BADGE_KEY]: value, [CONTEXT_MENU_KEY]: value };
    expect(isPopupOnActivityEnabled(store(data))).toBe(on);
    expect(isTaskbarBadgeEnabled(store(data))).toBe(on);
    expect(isContextMenuEnabled(store(data))).toBe(on);
  });

  it('stores the default hotkey at start when the key is absent, and never rewrites a stored one', () => {
    const fresh = memoryStorage();
    expect(screenshotHotkeyAtStart(fresh)).toBe('Ctrl+Shift+S');
    expect(fresh.getItem(SCREENSHOT_HOTKEY_KEY)).toBe('Ctrl+Shift+S');
    // An empty text means none and stays so.
    const empty = memoryStorage({ [SCREENSHOT_HOTKEY_KEY]: '' });
    expect(screenshotHotkeyAtStart(empty)).toBe('');
    expect(empty.getItem(SCREENSHOT_HOTKEY_KEY)).toBe('');
    const chosen = memoryStorage({ [SCREENSHOT_HOTKEY_KEY]: 'Ctrl+Alt+P' });
    expect(screenshotHotkeyAtStart(chosen)).toBe('Ctrl+Alt+P');
    expect(chosen.getItem(SCREENSHOT_HOTKEY_KEY)).toBe('Ctrl+Alt+P');
  });
});

describe('appVersion', () => {
  it.each([
    [{}, BUILT_IN_VERSION],
    [{ 'nuvok.daemon.info': '{"version":"2.4.0"}' }, '2.4.0'],
    [{ 'nuvok.daemon.info': '{"version":""}' }, BUILT_IN_VERSION],
    [{ 'nuvok.daemon.info': 'not json' }, BUILT_IN_VERSION],
  ])('%j gives %s', (data, version) => {
    expect(appVersion(store(data as Record<string, string>))).toBe(version);
  });
});
