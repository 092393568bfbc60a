// The ICE servers used when the coordination server gives none: a build
// setting (VITE_NUVOK_STUN_FALLBACK, comma-separated URLs), empty in tests and
// in development builds against the local server.
import type { IceServer } from '../shared/lib/rtc';

export function iceFallbackFrom(setting: string | undefined): IceServer[] {
  return (setting ?? '')
    .split(',')
    .map((url) => url.trim())
    .filter(Boolean)
    .map((urls) => ({ urls }));
}

export const ICE_FALLBACK: IceServer[] = iceFallbackFrom(import.meta.env?.VITE_NUVOK_STUN_FALLBACK as string | undefined);
