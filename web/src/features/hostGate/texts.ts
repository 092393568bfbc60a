// Texts of the headless-host control panel that are not dictionary entries.

export const PICK_FOLDER_NOTICE = {
  en: 'Notice: File browsing is unavailable on headless servers. Please enter the folder path manually in the input field.',
  ar: 'تنبيه: لا يمكن تصفح المجلدات رسومياً على السيرفر الطرفي (Headless). يرجى كتابة مسار المجلد يدوياً في حقل الإدخال.',
} as const;

export const GATE_TEXTS = {
  connecting: 'Connecting to daemon…',
  unreachableTitle: 'Daemon unreachable',
  unreachableBefore: "The web bundle can't reach ",
  unreachableAfter: '. Make sure the Nu-Vok service is running on this host.',
  retry: 'Retry',
} as const;

export const LOG_WATCH_FAILED = '[nuvok-daemon] watch failed:';
export const LOG_OPEN_FOLDER_NOOP = '[nuvok-daemon] openFolder noop:';
