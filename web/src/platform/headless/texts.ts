// Texts of the headless host's bridge that are not dictionary entries.

export const PICK_FOLDER_NOTICE = {
  en: 'Notice: File browsing is unavailable on headless servers. Please enter the folder path manually in the input field.',
  ar: 'تنبيه: لا يمكن تصفح المجلدات رسومياً على السيرفر الطرفي (Headless). يرجى كتابة مسار المجلد يدوياً في حقل الإدخال.',
} as const;

export const LOG_WATCH_FAILED = '[nuvok-daemon] watch failed:';
export const LOG_OPEN_FOLDER_NOOP = '[nuvok-daemon] openFolder noop:';
