// What features tell the window frame: a toast, and activity the user may
// not have seen (the badge, the title and the pop-up follow it).

/** The fields of a file row the activity count needs. */
export interface SyncedFileRow {
  id: string;
  updatedAt: string;
  status: string;
}

export interface PageNotices {
  /** The one toast line of the main screen. */
  showToast(message: string): void;
  /** Something happened that the user may not have seen. */
  notifyActivity(count?: number): void;
  /** Called with every file-list update of a folder; newly synced files count as activity. */
  trackSyncedFiles(deviceId: string, folderId: string | number, rows: readonly SyncedFileRow[]): void;
}
