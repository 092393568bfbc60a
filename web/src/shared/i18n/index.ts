export { enDictionary, type TextKey } from './en';
export { arDictionary } from './ar';
export { I18nProvider, useI18n, type I18nValue } from './I18nProvider';
export {
  translate,
  lookupText,
  fillPlaceholders,
  type PlaceholdersOf,
  type TextValues,
  type Translate,
  type ValuesFor,
} from './translate';
export { formatBytes, formatRelativeTime, formatDeviceCode } from './format';
export {
  LANG_STORAGE_KEY,
  directionOf,
  inlineText,
  isRtlLang,
  normalizeLang,
  readStoredLang,
  writeStoredLang,
  type Lang,
  type LangStorage,
} from './lang';
