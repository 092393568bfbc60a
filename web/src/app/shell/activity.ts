// The count of things that happened while the user may not have been looking: it drives the
// badge on the title bar, the window and tray icons and the document title.

import type { SyncedFileRow } from '../../shared/lib/notices';
import { SyncedVersions } from './syncedFiles';

export interface ActivityDeps {
  now(): number;
  /** The document is hidden or does not have the focus. */
  isAway(): boolean;
  popupOnActivity(): boolean;
  taskbarBadge(): boolean;
  /** Brings the window forward; absent outside the desktop. */
  showWindow?: () => void;
}

/** A focus right after a bump is the bump's own window coming forward, not the user looking. */
const FOCUS_GRACE_MS = 900;

export class ActivityTracker {
  private count = 0;
  private lastBump = 0;
  private held = false;
  private readonly syncedVersions = new Map<string, SyncedVersions>();
  private readonly listeners = new Set<(count: number) => void>();

  constructor(private readonly deps: ActivityDeps) {}

  get unseen(): number {
    return this.count;
  }

  subscribe(listener: (count: number) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  notify(count = 1): void {
    const away = this.deps.isAway();
    const popup = this.deps.popupOnActivity();
    if (this.deps.taskbarBadge() && count > 0 && (away || popup)) {
      this.lastBump = this.deps.now();
      this.setCount(this.count + count);
    }
    if (popup && this.deps.showWindow) {
      this.lastBump = this.deps.now();
      this.deps.showWindow();
    }
  }

  /** Counts files that became synced since the folder's previous update; the first update only records. */
  trackSyncedFiles(deviceId: string, folderId: string | number, rows: readonly SyncedFileRow[]): void {
    const key = `${deviceId}:${folderId}`;
    const seen = this.syncedVersions.get(key);
    if (!seen) return void this.syncedVersions.set(key, new SyncedVersions(rows));
    const fresh = seen.update(rows);
    if (fresh > 0) this.notify(fresh);
  }

  /** The window, the native side or the document reports focus. */
  focused(): void {
    if (this.held) return;
    if (this.deps.now() - this.lastBump < FOCUS_GRACE_MS) return;
    this.setCount(0);
  }

  /** A pointer or key press anywhere in the page. */
  interacted(): void {
    if (this.held) return;
    this.setCount(0);
  }

  /** The taskbar-badge preference may have changed: off clears the count. */
  prefsChanged(): void {
    if (!this.deps.taskbarBadge()) this.setCount(0);
  }

  /** While held (the screenshot editor holds a screenshot) nothing resets the count. */
  holdResets(held: boolean): void {
    this.held = held;
  }

  /** Hold resets for as long as `source` holds something; answers the disposer. */
  holdWhile(source: { subscribe(listener: () => void): () => void; current(): unknown }): () => void {
    const follow = () => this.holdResets(source.current() !== null);
    follow();
    return source.subscribe(follow);
  }

  private setCount(count: number): void {
    if (count === this.count) return;
    this.count = count;
    for (const listener of this.listeners) listener(count);
  }
}

export interface BadgeOutput {
  taskbarBadge(): boolean;
  setBadgeCount?: (count: number) => Promise<void>;
  setTitle(title: string): void;
}

/** Shows the count on the native badge and in the document title. */
export function presentBadge(count: number, out: BadgeOutput): void {
  const shown = out.taskbarBadge() ? count : 0;
  out.setBadgeCount?.(shown).catch((error: unknown) => console.error('[nuvok] set_badge_count failed', error));
  out.setTitle(shown > 0 ? `(${shown}) Nu-Vok` : 'Nu-Vok');
}

/** Counter text on the logo: the count, or "99+" above 99. */
export function badgeText(count: number): string {
  return count > 99 ? '99+' : String(count);
}
