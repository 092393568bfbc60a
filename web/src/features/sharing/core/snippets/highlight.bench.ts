// Worst cases for highlighting: texts of 200,000 characters (the longest that
// is highlighted) crafted against each tokenizer's patterns. Every one must
// finish in well under a second on the page's one thread.
import { bench, describe } from 'vitest';
import { detectSnippetLanguage } from './detect';
import { highlightSnippet, MAX_HIGHLIGHT_LENGTH } from './highlight';
import { tokenizeHtml, tokenizeJs, tokenizeJson, tokenizeLinks, tokenizePython, tokenizeShell, tokenizeSql } from './tokenizers';

const fill = (unit: string, prefix = '') => (prefix + unit.repeat(Math.ceil(MAX_HIGHLIGHT_LENGTH / unit.length))).slice(0, MAX_HIGHLIGHT_LENGTH);

export const worstCases: Array<[string, string, (text: string) => unknown]> = [
  ['html: one tag, attributes without end', fill(' a=b', '<a'), tokenizeHtml],
  ['html: attributes with unclosed quotes', fill(' a="x', '<a'), tokenizeHtml],
  ['html: one long attribute name', fill('a', '<a b'), tokenizeHtml],
  ['html: long name with "=" and no end', fill('a', '<a b=c ') + '>', tokenizeHtml],
  ['html: nested quotes and tags', fill('<a b="<a b=\'', ''), tokenizeHtml],
  ['html: unclosed comments', fill('<!-- ', ''), tokenizeHtml],
  ['html: unclosed doctypes', fill('<!doctype ', ''), tokenizeHtml],
  ['html: tag starts without ">"', fill('<a', ''), tokenizeHtml],
  ['js: unclosed block comments', fill('/* ', ''), tokenizeJs],
  ['js: unclosed string after many', fill("'a' ", '') , tokenizeJs],
  ['js: digits glued to letters', fill('1234567890a', ''), tokenizeJs],
  ['sql: unclosed block comments', fill('/* ', ''), tokenizeSql],
  ['sql: runs of quotes', fill("''", "'"), tokenizeSql],
  ['python: unclosed triple quotes', fill("''' ", ''), tokenizePython],
  ['python: one unclosed triple quote', fill('a', "'''"), tokenizePython],
  ['shell: empty lines', fill('\n', ''), tokenizeShell],
  ['shell: blank lines', fill(' \n', ''), tokenizeShell],
  ['shell: percent runs', fill('%aaaaaaaa ', ''), tokenizeShell],
  ['json: key-like strings followed by blanks', fill('"a"          ', ''), tokenizeJson],
  ['links: long addresses', fill('https://' + 'a'.repeat(1000) + ' ', ''), tokenizeLinks],
  ['detect: empty lines', fill('\n', 'x'), detectSnippetLanguage],
  ['detect: tag starts without ">"', fill('<a', ''), detectSnippetLanguage],
  ['detect: blanks before keywords', fill(' \n', 'x') , detectSnippetLanguage],
  ['whole view: worst html', fill(' a=b', '<a'), (t) => highlightSnippet(t)],
];

describe('highlighting 200,000 characters, worst cases', () => {
  for (const [name, text, run] of worstCases) bench(name, () => void run(text), { iterations: 3, warmupIterations: 1 });
});
