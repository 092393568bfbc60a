// The product information the server publishes, cached by its revision, and
// the links the About dialog may show from it.
import type { KeyValueStorage } from '../../../shared/lib/storage';

export const ABOUT_CACHE_KEY = 'nuvok.about';

export interface AboutInfo {
  appName: string;
  tagline?: string;
  description?: string;
  developerName?: string;
  contactEmail?: string;
  websiteUrl?: string;
  privacyUrl?: string;
  termsUrl?: string;
  copyrightText?: string;
  revision: number;
}

export interface AboutEnv {
  storage: KeyValueStorage;
  fetchRevision(): Promise<unknown>;
  fetchAbout(): Promise<unknown>;
}

function isAboutInfo(value: unknown): value is AboutInfo {
  if (!value || typeof value !== 'object') return false;
  const info = value as Record<string, unknown>;
  return typeof info.appName === 'string' && typeof info.revision === 'number';
}

export function cachedAboutInfo(storage: KeyValueStorage): AboutInfo | null {
  try {
    const raw = storage.getItem(ABOUT_CACHE_KEY);
    if (!raw) return null;
    const value = JSON.parse(raw) as unknown;
    return isAboutInfo(value) ? value : null;
  } catch {
    return null;
  }
}

/** The server's information; "/about" is fetched only when its revision differs from the cached one. */
export async function loadAboutInfo(env: AboutEnv): Promise<AboutInfo | null> {
  const cached = cachedAboutInfo(env.storage);
  try {
    const answer = (await env.fetchRevision()) as { revision?: unknown } | null;
    if (cached && answer?.revision === cached.revision) return cached;
    const fresh = await env.fetchAbout();
    if (!isAboutInfo(fresh)) return cached;
    try {
      env.storage.setItem(ABOUT_CACHE_KEY, JSON.stringify(fresh));
    } catch {
      // a refused write only costs a fetch next time
    }
    return fresh;
  } catch {
    return cached;
  }
}

export type AboutLinkKind = 'website' | 'privacy' | 'terms' | 'email';

export interface AboutLink {
  kind: AboutLinkKind;
  href: string;
  /** The e-mail address itself, for the e-mail link. */
  text?: string;
}

/** Only web addresses become links: a server-given text must not open anything else. */
function webAddress(value: string | undefined): string | null {
  const text = value?.trim();
  if (!text) return null;
  try {
    const url = new URL(text);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

// One address: no spaces, no second "@", nothing that would add mail headers.
const EMAIL = /^[^\s@?&#/:<>"]+@[^\s@?&#/:<>"]+$/;

export function aboutLinks(info: Partial<AboutInfo> | null): AboutLink[] {
  const links: AboutLink[] = [];
  const add = (kind: AboutLinkKind, value: string | undefined) => {
    const href = webAddress(value);
    if (href) links.push({ kind, href });
  };
  add('website', info?.websiteUrl);
  add('privacy', info?.privacyUrl);
  add('terms', info?.termsUrl);
  const email = info?.contactEmail?.trim();
  if (email && EMAIL.test(email)) links.push({ kind: 'email', href: `mailto:${email}`, text: email });
  return links;
}

/** The texts the dialog shows, with the built-in ones for what the server left out. */
export function aboutTexts(info: Partial<AboutInfo> | null, defaults: { tagline: string; year: number }) {
  const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
  const name = text(info?.appName) || 'Nu-Vok';
  return {
    name,
    tagline: text(info?.tagline) || defaults.tagline,
    description: text(info?.description),
    developer: text(info?.developerName),
    copyright: text(info?.copyrightText) || `© ${defaults.year} ${name}`,
  };
}
