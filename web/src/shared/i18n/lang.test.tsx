import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { I18nProvider, useI18n } from './I18nProvider';
import { LANG_STORAGE_KEY, readStoredLang, writeStoredLang, type LangStorage } from './lang';

function memoryStorage(initial: Record<string, string> = {}): LangStorage & { data: Record<string, string> } {
  const data = { ...initial };
  return { data, getItem: (k) => (k in data ? data[k] : null), setItem: (k, v) => void (data[k] = v) };
}

function Probe() {
  const { lang, isRtl, t } = useI18n();
  return <p>{`${lang}|${isRtl}|${t('cancelBtn')}`}</p>;
}

describe('language choice', () => {
  it.each([
    [undefined, 'en'],
    ['ar', 'ar'],
    ['en', 'en'],
    ['fr', 'en'],
  ])('stored %s reads as %s', (stored, lang) => {
    const storage = memoryStorage(stored ? { [LANG_STORAGE_KEY]: stored } : {});
    expect(readStoredLang(storage)).toBe(lang);
  });

  it('survives storage that throws', () => {
    const broken: LangStorage = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    };
    expect(readStoredLang(broken)).toBe('en');
    expect(() => writeStoredLang('ar', broken)).not.toThrow();
  });

  it('the provider starts from the stored language', () => {
    const html = (stored?: string) =>
      renderToStaticMarkup(
        <I18nProvider storage={memoryStorage(stored ? { [LANG_STORAGE_KEY]: stored } : {})}>
          <Probe />
        </I18nProvider>,
      );
    expect(html()).toBe('<p>en|false|Cancel</p>');
    expect(html('ar')).toBe('<p>ar|true|إلغاء</p>');
  });

  it('useI18n outside the provider is a programming error', () => {
    expect(() => renderToStaticMarkup(<Probe />)).toThrow('useI18n must be used within an I18nProvider');
  });
});
