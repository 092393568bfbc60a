import { detectSnippetLanguage } from './detect';
import { tokenizeHtml, tokenizeJs, tokenizeJson, tokenizeLinks, tokenizePython, tokenizeShell, tokenizeSql } from './tokenizers';
import type { SnippetLanguage, SnippetToken } from './tokens';

/** Longer texts are shown as they are: no language, no colours, no links. */
export const MAX_HIGHLIGHT_LENGTH = 200_000;

const tokenizers: Record<SnippetLanguage, (text: string) => SnippetToken[]> = {
  plain: tokenizeLinks,
  json: tokenizeJson,
  html: tokenizeHtml,
  sql: tokenizeSql,
  shell: tokenizeShell,
  python: tokenizePython,
  js: tokenizeJs,
};

export interface HighlightedSnippet {
  language: SnippetLanguage;
  tokens: SnippetToken[];
}

/** The language and tokens of a whole, untrimmed text. */
export function highlightSnippet(text: string, maxLength = MAX_HIGHLIGHT_LENGTH): HighlightedSnippet {
  if (text.length > maxLength) return { language: 'plain', tokens: text ? [{ type: 'plain', value: text }] : [] };
  const language = detectSnippetLanguage(text);
  return { language, tokens: tokenizers[language](text) };
}
