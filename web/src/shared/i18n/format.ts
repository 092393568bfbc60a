import { isRtlLang } from './lang';

const byteUnits = ['B', 'KB', 'MB', 'GB', 'TB'] as const;

/** A byte size with a 1024-based unit and at most one decimal ("1.3 KB", "1024 KB", "5 GB"). */
export function formatBytes(bytes?: number | null): string {
  if (bytes == null || !Number.isFinite(bytes) || bytes <= 0) return '0 B';
  const unit = Math.max(0, Math.min(byteUnits.length - 1, Math.floor(Math.log(bytes) / Math.log(1024))));
  // Rounded within the unit: 1,048,575 bytes stay "1024 KB" rather than carrying to "1 MB".
  const rounded = Math.round((bytes / 1024 ** unit) * 10) / 10;
  return `${String(rounded)} ${byteUnits[unit]}`;
}

function timeMillis(time: string | number | Date | null | undefined): number {
  if (time == null || time === '' || time === 0) return Number.NaN;
  if (typeof time === 'number') return time;
  if (time instanceof Date) return time.getTime();
  return Date.parse(time);
}

/**
 * The age of a time ("Just now", "5m ago", "3h ago", "400d ago"; Arabic "الآن", "قبل 5 د"...).
 * Western digits in both languages; a time in the future counts as just now.
 */
export function formatRelativeTime(
  time: string | number | Date | null | undefined,
  lang: string = 'ar',
  now: number = Date.now(),
): string {
  const at = timeMillis(time);
  if (Number.isNaN(at)) return '—';
  const arabic = isRtlLang(lang);
  const seconds = Math.floor((now - at) / 1000);
  if (seconds < 60) return arabic ? 'الآن' : 'Just now';
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return arabic ? `قبل ${minutes} د` : `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return arabic ? `قبل ${hours} س` : `${hours}h ago`;
  const days = Math.floor(hours / 24);
  return arabic ? `قبل ${days} يوم` : `${days}d ago`;
}

/** A device code in groups joined by "-", regrouped from scratch whatever its current grouping. */
export function formatDeviceCode(code: string, groupLength = 7): string {
  const bare = (code ?? '').split('-').join('');
  if (!(groupLength >= 1)) return bare;
  const size = Math.floor(groupLength);
  const groups: string[] = [];
  for (let start = 0; start < bare.length; start += size) groups.push(bare.slice(start, start + size));
  return groups.join('-');
}
