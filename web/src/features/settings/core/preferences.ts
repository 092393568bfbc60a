// The preferences the settings dialog changes, and what each change sets off.
import type { HostBridge } from '../../../platform/hostBridge';
import {
  CONTEXT_MENU_EVENT,
  CONTEXT_MENU_KEY,
  DESKTOP_PREFS_EVENT,
  isContextMenuEnabled,
  isPopupOnActivityEnabled,
  isTaskbarBadgeEnabled,
  POPUP_ON_ACTIVITY_KEY,
  SCREENSHOT_HOTKEY_KEY,
  TASKBAR_BADGE_KEY,
} from '../../../shared/lib/desktopPrefs';
import type { KeyValueStorage } from '../../../shared/lib/storage';
import type { HotkeyOutcome } from './hotkey';

export type PreferencesBridge = Pick<
  HostBridge,
  | 'isDesktop'
  | 'platform'
  | 'isRunOnStartup'
  | 'setRunOnStartup'
  | 'setKeepInTaskbar'
  | 'setBadgeCount'
  | 'registerScreenshotHotkey'
  | 'unregisterScreenshotHotkey'
>;

export interface PreferencesEnv {
  bridge: PreferencesBridge | null;
  storage: KeyValueStorage;
  /** Sends a window event without detail. */
  announce(event: string): void;
  log(...args: unknown[]): void;
}

export interface ShownPreferences {
  language: boolean;
  runOnStartup: boolean;
  popupOnActivity: boolean;
  taskbarBadge: boolean;
  contextMenu: boolean;
  screenshotHotkey: boolean;
}

/** Which rows a host shows: the language everywhere, the rest on the desktop; the send-to menu where the desktop has one. */
export function shownPreferences(bridge: Pick<HostBridge, 'isDesktop' | 'platform'> | null): ShownPreferences {
  const desktop = Boolean(bridge?.isDesktop);
  return {
    language: true,
    runOnStartup: desktop,
    popupOnActivity: desktop,
    taskbarBadge: desktop,
    contextMenu: desktop && (bridge?.platform === 'windows' || bridge?.platform === 'linux'),
    screenshotHotkey: desktop,
  };
}

export interface PreferenceValues {
  popupOnActivity: boolean;
  taskbarBadge: boolean;
  contextMenu: boolean;
  /** '' when there is none. */
  screenshotHotkey: string;
}

export class Preferences {
  constructor(private readonly env: PreferencesEnv) {}

  read(): PreferenceValues {
    const { storage } = this.env;
    return {
      popupOnActivity: isPopupOnActivityEnabled(storage),
      taskbarBadge: isTaskbarBadgeEnabled(storage),
      contextMenu: isContextMenuEnabled(storage),
      screenshotHotkey: this.stored(SCREENSHOT_HOTKEY_KEY) ?? '',
    };
  }

  /** The panel opens: the stored hotkey is registered again; answers the start-up state (null while the host cannot tell). */
  async open(): Promise<boolean | null> {
    const hotkey = this.read().screenshotHotkey;
    const bridge = this.env.bridge;
    if (hotkey && bridge?.registerScreenshotHotkey) {
      bridge.registerScreenshotHotkey(hotkey).catch(() => {});
    }
    if (!bridge?.isRunOnStartup) return null;
    try {
      return Boolean(await bridge.isRunOnStartup());
    } catch (error) {
      this.env.log('[nuvok] is_run_on_startup failed', error);
      return false;
    }
  }

  /** Asks the host for the opposite; answers what the host confirmed, or the old value when it refused. */
  async setRunOnStartup(enabled: boolean): Promise<boolean> {
    const bridge = this.env.bridge;
    if (!bridge?.setRunOnStartup) return !enabled;
    try {
      await bridge.setRunOnStartup(enabled);
      return enabled;
    } catch (error) {
      this.env.log('[nuvok] set_run_on_startup failed', error);
      return !enabled;
    }
  }

  setPopupOnActivity(on: boolean): void {
    this.write(POPUP_ON_ACTIVITY_KEY, on ? '1' : '0');
    this.env.announce(DESKTOP_PREFS_EVENT);
  }

  /** Also keeps the program in the taskbar while on; turning it off clears the badge at once. */
  setTaskbarBadge(on: boolean): void {
    this.write(TASKBAR_BADGE_KEY, on ? '1' : '0');
    this.env.announce(DESKTOP_PREFS_EVENT);
    const bridge = this.env.bridge;
    bridge?.setKeepInTaskbar?.(on).catch((error: unknown) => this.env.log('[nuvok] set_keep_in_taskbar failed', error));
    if (!on) bridge?.setBadgeCount?.(0).catch((error: unknown) => this.env.log('[nuvok] set_badge_count failed', error));
  }

  setContextMenu(on: boolean): void {
    this.write(CONTEXT_MENU_KEY, on ? '1' : '0');
    this.env.announce(CONTEXT_MENU_EVENT);
  }

  /**
   * Applies a recorded press; answers the hotkey now in force ('' for none).
   * Clearing removes the stored key: it stays cleared until the next start of
   * the main screen, which stores the default again. Host refusals leave the
   * stored value as it is.
   */
  applyHotkey(outcome: HotkeyOutcome): string | null {
    const bridge = this.env.bridge;
    if (outcome.kind === 'keep') return null;
    if (outcome.kind === 'clear') {
      this.remove(SCREENSHOT_HOTKEY_KEY);
      bridge?.unregisterScreenshotHotkey?.().catch(() => {});
      return '';
    }
    this.write(SCREENSHOT_HOTKEY_KEY, outcome.hotkey);
    bridge?.registerScreenshotHotkey?.(outcome.hotkey).catch(() => {});
    return outcome.hotkey;
  }

  private stored(key: string): string | null {
    try {
      return this.env.storage.getItem(key);
    } catch {
      return null;
    }
  }

  private remove(key: string): void {
    try {
      this.env.storage.removeItem(key);
    } catch (error) {
      this.env.log('[nuvok] removing a preference failed', error);
    }
  }

  private write(key: string, value: string): void {
    try {
      this.env.storage.setItem(key, value);
    } catch (error) {
      this.env.log('[nuvok] storing a preference failed', error);
    }
  }
}
