// The interface language: "ar" means Arabic (right to left); every other value means English.
import { pageStorage } from '../lib/storage';

export type Lang = 'en' | 'ar';

export const LANG_STORAGE_KEY = 'nuvok.lang';

/** The part of web storage the language needs; injected so tests run without a browser. */
export interface LangStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function normalizeLang(value: string | null | undefined): Lang {
  return value === 'ar' ? 'ar' : 'en';
}

export function isRtlLang(lang: string): boolean {
  return lang === 'ar';
}

export function directionOf(lang: string): 'rtl' | 'ltr' {
  return isRtlLang(lang) ? 'rtl' : 'ltr';
}

/** The stored language at the moment of use; code outside the view tree reads it this way. */
export function readStoredLang(storage: LangStorage | undefined = pageStorage()): Lang {
  try {
    return normalizeLang(storage?.getItem(LANG_STORAGE_KEY));
  } catch {
    return 'en';
  }
}

/** Stores the language; a storage that refuses the write only loses the choice at the next start. */
export function writeStoredLang(lang: Lang, storage: LangStorage | undefined = pageStorage()): void {
  try {
    storage?.setItem(LANG_STORAGE_KEY, lang);
  } catch {
    // the language still switches for this run
  }
}

/** Picks the form of a text written inline in both languages (not a dictionary entry). */
export function inlineText(lang: string, english: string, arabic: string): string {
  return isRtlLang(lang) ? arabic : english;
}
