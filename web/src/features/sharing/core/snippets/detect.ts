// Guesses what kind of snippet a text is, with a fixed order of cheap tests.
// "Some line begins, after blanks, with ..." is written as a line break (or the
// text's start) and blanks that stay on one line: the same lines match, and a
// run of empty lines is not rescanned from each of its line starts.
import type { SnippetLanguage } from './tokens';
import { SCRIPT_KEYWORDS_IN_ORDER } from './wordLists';

const HTML_START = /^\s*<\/?[a-zA-Z][a-zA-Z0-9-]*/;
const HTML_TAG_OPEN = /<\/?[a-zA-Z]/;
const SQL_LINE = /(?:^|\n)[^\S\n]*(?:select|insert|update|delete|create|alter|drop|with|show|describe|explain)\b/i;
const SHELL_LINE = /(?:^|\n)[^\S\n]*(?:@echo|#!\/|::\s|REM\s)/i;
const WRITE_HOST_LINE = /(?:^|\n)[^\S\n]*write-host\b/i;
const SHELL_WORD = /\b(?:echo|set|cd|exit|goto|tar|curl|wget|npm|git|docker|chmod|sudo)\b/i;
const SHELL_VARIABLE = /(?:%\w+%|\$\w+|\$\{\w+\})/;
const PYTHON_LINE = /(?:^|\n)[^\S\n]*(?:def|class|import|from)\b/;
const PYTHON_SIGN = /:[^\S\n]*(?:\n|$)|->|\bself\b|print\(/;
const SCRIPT_SIGN = /[{};=()]/;
const keywordPatterns = SCRIPT_KEYWORDS_IN_ORDER.map((word) => new RegExp(`\\b${word}\\b`));

function isJson(trimmed: string): boolean {
  const first = trimmed[0];
  const last = trimmed[trimmed.length - 1];
  if (!((first === '{' && last === '}') || (first === '[' && last === ']'))) return false;
  try {
    JSON.parse(trimmed);
    return true;
  } catch {
    return false;
  }
}

/** A tag somewhere: the first "<" and letter needs a ">" after it; if that one has none, no later one has. */
function holdsTag(text: string): boolean {
  const open = HTML_TAG_OPEN.exec(text);
  return open !== null && text.indexOf('>', open.index + open[0].length) >= 0;
}

function countScriptKeywords(text: string): number {
  let found = 0;
  for (const pattern of keywordPatterns) {
    if (pattern.test(text) && ++found === 2) break;
  }
  return found;
}

export function detectSnippetLanguage(text: string): SnippetLanguage {
  const trimmed = text.trim();
  if (!trimmed) return 'plain';
  if (isJson(trimmed)) return 'json';
  if (HTML_START.test(trimmed) && holdsTag(trimmed)) return 'html';
  if (SQL_LINE.test(trimmed)) return 'sql';
  if (SHELL_LINE.test(trimmed) || WRITE_HOST_LINE.test(trimmed)) return 'shell';
  if (SHELL_WORD.test(trimmed) && SHELL_VARIABLE.test(trimmed)) return 'shell';
  if (PYTHON_LINE.test(trimmed) && PYTHON_SIGN.test(trimmed)) return 'python';
  if (countScriptKeywords(trimmed) >= 2 && SCRIPT_SIGN.test(trimmed)) return 'js';
  return 'plain';
}
