import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import { pageStorage } from '../lib/storage';
import { isRtlLang, readStoredLang, writeStoredLang, type Lang, type LangStorage } from './lang';
import { translate, type Translate } from './translate';

export interface I18nValue {
  lang: Lang;
  setLang: (lang: Lang) => void;
  t: Translate;
  isRtl: boolean;
}

const I18nContext = createContext<I18nValue | null>(null);

export interface I18nProviderProps {
  children?: ReactNode;
  /** Where the choice is kept; the page's web storage by default. */
  storage?: LangStorage;
}

/** Holds the interface language for everything inside it; read once at start, switched without reload. */
export function I18nProvider({ children, storage }: I18nProviderProps) {
  const store = storage ?? pageStorage();
  const [lang, setLangState] = useState<Lang>(() => readStoredLang(store));

  const setLang = useCallback(
    (next: Lang) => {
      const chosen: Lang = next === 'ar' ? 'ar' : 'en';
      writeStoredLang(chosen, store);
      setLangState(chosen);
    },
    [store],
  );

  const value = useMemo<I18nValue>(
    () => ({
      lang,
      setLang,
      isRtl: isRtlLang(lang),
      t: (key, values) => translate(lang, key, values),
    }),
    [lang, setLang],
  );

  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18nValue {
  const value = useContext(I18nContext);
  if (!value) throw new Error('useI18n must be used within an I18nProvider');
  return value;
}
