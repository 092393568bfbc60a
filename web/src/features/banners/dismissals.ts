// Notices dismissed with "Got it" stay hidden across restarts.
import { pageStorage } from '../../shared/lib/storage';

export const DISMISSED_UNSUPPORTED_KEY = 'nuvok.web.dismissedUnsupported';
export const DISMISSED_MOBILE_KEY = 'nuvok.web.dismissedMobile';

interface FlagStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function isDismissed(key: string, storage: FlagStorage | undefined = pageStorage()): boolean {
  try {
    return storage?.getItem(key) === '1';
  } catch {
    return false;
  }
}

/** A write that fails is ignored: the notice then hides only for this run. */
export function rememberDismissal(key: string, storage: FlagStorage | undefined = pageStorage()): void {
  try {
    storage?.setItem(key, '1');
  } catch {
    // not kept; it comes back at the next start
  }
}
