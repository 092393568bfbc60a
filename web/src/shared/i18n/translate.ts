import { arDictionary } from './ar';
import { enDictionary, type TextKey } from './en';
import { isRtlLang } from './lang';

export type TextValues = Readonly<Record<string, string | number>>;

const dictionaries: Record<'en' | 'ar', Readonly<Record<string, string>>> = { en: enDictionary, ar: arDictionary };

const placeholder = /\{(\w+)\}/g;

/** A number as plain decimal text with Western digits and no grouping. */
function valueText(value: string | number): string {
  return typeof value === 'number' ? String(value) : value;
}

/**
 * Fills "{name}" placeholders in one pass. Values go in character for character (no
 * replacement patterns, no re-scan); placeholders without a value stay as written.
 */
export function fillPlaceholders(text: string, values?: TextValues): string {
  if (!values) return text;
  return text.replace(placeholder, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? valueText(values[name]) : whole,
  );
}

/**
 * The text of a key in a language: the language's own text, else the Arabic text, else
 * the key itself. Takes any string so that keys coming from data never fail.
 */
export function lookupText(lang: string, key: string, values?: TextValues): string {
  const own = (isRtlLang(lang) ? dictionaries.ar : dictionaries.en)[key];
  const text = own || dictionaries.ar[key] || key;
  return fillPlaceholders(text, values);
}

/** The placeholder names of a text, e.g. "online" | "total" for "{online} online of {total}". */
export type PlaceholdersOf<S extends string> = S extends `${string}{${infer Name}}${infer Rest}`
  ? Name | PlaceholdersOf<Rest>
  : never;

/** The values a key's text can take: only its own placeholders, each optional; none without any. */
export type ValuesFor<K extends TextKey> = [PlaceholdersOf<(typeof enDictionary)[K]>] extends [never]
  ? undefined
  : Readonly<Partial<Record<PlaceholdersOf<(typeof enDictionary)[K]>, string | number>>>;

/** Typed lookup: an unknown key, or a value for a placeholder the text lacks, does not compile. */
export function translate<K extends TextKey>(lang: string, key: K, values?: ValuesFor<K>): string {
  return lookupText(lang, key, values as TextValues | undefined);
}

export type Translate = <K extends TextKey>(key: K, values?: ValuesFor<K>) => string;
