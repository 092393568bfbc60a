// A shared text as coloured pieces: the values of a text's tokens, in order, spell the whole text.

export type SnippetLanguage = 'plain' | 'json' | 'html' | 'sql' | 'shell' | 'python' | 'js';

export type SnippetTokenType =
  | 'key'
  | 'string'
  | 'number'
  | 'boolean'
  | 'null'
  | 'keyword'
  | 'builtin'
  | 'variable'
  | 'tag'
  | 'attr'
  | 'punct'
  | 'comment'
  | 'url'
  | 'plain';

export interface SnippetToken {
  type: SnippetTokenType;
  value: string;
}

export const LANGUAGE_BADGES: Readonly<Record<SnippetLanguage, string | null>> = {
  plain: null,
  json: 'JSON',
  js: 'JS',
  shell: 'SHELL',
  python: 'PY',
  sql: 'SQL',
  html: 'HTML',
};
