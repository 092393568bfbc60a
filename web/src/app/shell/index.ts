// What the features of the page use from the frame.
export { showToast, notifyActivity, trackSyncedFiles, activityTracker } from './pageServices';
export { isPopupOnActivityEnabled, isTaskbarBadgeEnabled, DESKTOP_PREFS_EVENT } from './desktopPrefs';
export { appVersion, BUILT_IN_VERSION } from './appVersion';
export type { SyncedFileRow } from './activity';
