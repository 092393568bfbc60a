// The frame's page-wide services: features anywhere in the page call these.
import { selectHostBridge } from '../../platform/hostBridge';
import { ActivityTracker, type SyncedFileRow } from './activity';
import { isPopupOnActivityEnabled, isTaskbarBadgeEnabled } from './desktopPrefs';
import { ToastLine } from './toast';

const bridge = selectHostBridge();

export const activityTracker = new ActivityTracker({
  now: () => Date.now(),
  isAway: () => typeof document !== 'undefined' && (document.hidden || !document.hasFocus()),
  popupOnActivity: () => isPopupOnActivityEnabled(),
  taskbarBadge: () => isTaskbarBadgeEnabled(),
  showWindow: bridge?.showWindow ? () => bridge.showWindow?.() : undefined,
});

export const toastLine = new ToastLine();

/** The one toast line of the main screen. */
export function showToast(message: string): void {
  toastLine.show(message);
}

/** Something happened that the user may not have seen. */
export function notifyActivity(count = 1): void {
  activityTracker.notify(count);
}

/** Called with every file-list update of a folder; newly synced files count as activity. */
export function trackSyncedFiles(deviceId: string, folderId: string | number, rows: readonly SyncedFileRow[]): void {
  activityTracker.trackSyncedFiles(deviceId, folderId, rows);
}
