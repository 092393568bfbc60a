// The device's display name and the platform it registers as.

export const DEVICE_NAME_KEY = 'nuvok.deviceName';

export type NameKind = 'computer' | 'phone' | 'tablet' | 'browser';

const NAMES: Record<NameKind, { en: string; ar: string }> = {
  computer: { en: 'My Computer', ar: 'حاسوبي' },
  phone: { en: 'My Phone', ar: 'هاتفي' },
  tablet: { en: 'My Tablet', ar: 'جهازي اللوحي' },
  browser: { en: 'Web Browser', ar: 'متصفح الويب' },
};

export const defaultDeviceNames: readonly string[] = Object.values(NAMES).flatMap((n) => [n.en, n.ar]);

export function nameKind(isDesktop: boolean, userAgent: string): NameKind {
  if (isDesktop) return 'computer';
  const ua = userAgent.toLowerCase();
  if (/iphone|ipod|android.*mobile|windows phone/.test(ua)) return 'phone';
  if (/ipad|tablet|android(?!.*mobile)/.test(ua)) return 'tablet';
  return 'browser';
}

export function defaultDeviceName(isDesktop: boolean, userAgent: string, lang: string): string {
  const names = NAMES[nameKind(isDesktop, userAgent)];
  return lang === 'ar' ? names.ar : names.en;
}

export function registrationPlatform(userAgent: string): string {
  const ua = userAgent.toLowerCase();
  if (ua.includes('android')) return 'android';
  if (ua.includes('mac')) return 'mac';
  if (ua.includes('linux')) return 'linux';
  return 'windows';
}

/** A name the server keeps is adopted only when none is stored and it is neither the current one nor a default. */
export function nameToAdopt(stored: string | null, current: string, replied: unknown): string | null {
  if (stored) return null;
  if (typeof replied !== 'string' || !replied || replied === current) return null;
  if (defaultDeviceNames.includes(replied)) return null;
  return replied;
}
