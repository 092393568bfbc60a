// One tokenizer per language, each an ordered alternation (see tokenizeByPattern).
import { stagedAlternation, type Alternative } from './alternation';
import { tokenizeByPattern } from './tokenizeByPattern';
import type { SnippetToken, SnippetTokenType } from './tokens';
import {
  PYTHON_BUILTINS,
  PYTHON_KEYWORDS,
  SCRIPT_BUILTINS,
  SCRIPT_KEYWORDS,
  SHELL_COMMANDS,
  SHELL_KEYWORDS,
  SQL_KEYWORDS,
} from './wordLists';

const tok = (type: SnippetTokenType, value: string | undefined): SnippetToken => ({ type, value: value ?? '' });

const PUNCT = String.raw`[{}\[\]().,;:=+\-*/<>!?&|%^~]`;
const BLOCK_COMMENT: Alternative = { source: String.raw`(\/\*[\s\S]*?\*\/)`, closedBy: { closer: '*/', openerLength: 2 } };

function run(text: string, alternatives: Alternative[], flags: string, map: (m: RegExpExecArray) => SnippetToken[]): SnippetToken[] {
  const { pattern, stages } = stagedAlternation(text, alternatives, flags);
  return tokenizeByPattern(text, pattern, map, stages);
}

const JSON_STRING = String.raw`"(?:[^"\\]|\\[\s\S])*"`;
const JSON_ALTERNATIVES: Alternative[] = [
  { source: String.raw`(${JSON_STRING})(\s*:)` },
  { source: `(${JSON_STRING})` },
  { source: String.raw`\b(true|false)\b` },
  { source: String.raw`\b(null)\b` },
  { source: String.raw`(-?\b\d+(?:\.\d+)?(?:[eE][+-]?\d+)?\b)` },
  { source: String.raw`([{}\[\],:])` },
];

export function tokenizeJson(text: string): SnippetToken[] {
  return run(text, JSON_ALTERNATIVES, 'g', (m) => {
    if (m[1] !== undefined) return [tok('key', m[1]), tok('punct', m[2])];
    if (m[3] !== undefined) return [tok('string', m[3])];
    if (m[4] !== undefined) return [tok('boolean', m[4])];
    if (m[5] !== undefined) return [tok('null', m[5])];
    if (m[6] !== undefined) return [tok('number', m[6])];
    return [tok('punct', m[0])];
  });
}

const QUOTED_ANY_LINE = String.raw`'(?:[^'\\]|\\[\s\S])*'|"(?:[^"\\]|\\[\s\S])*"|\`(?:[^\`\\]|\\[\s\S])*\``;

const JS_ALTERNATIVES: Alternative[] = [
  { source: String.raw`(\/\/[^\n]*)` },
  BLOCK_COMMENT,
  { source: `(${QUOTED_ANY_LINE})` },
  { source: String.raw`(\b\d+(?:\.\d+)?(?:[eE][+-]?\d+)?\b)` },
  { source: String.raw`([A-Za-z_$][\w$]*)` },
  { source: `(${PUNCT})` },
];

export function tokenizeJs(text: string): SnippetToken[] {
  return run(text, JS_ALTERNATIVES, 'g', (m) => {
    if (m[1] !== undefined || m[2] !== undefined) return [tok('comment', m[0])];
    if (m[3] !== undefined) return [tok('string', m[0])];
    if (m[4] !== undefined) return [tok('number', m[0])];
    if (m[5] !== undefined) {
      const word = m[5];
      if (word === 'true' || word === 'false') return [tok('boolean', word)];
      if (word === 'null' || word === 'undefined') return [tok('null', word)];
      if (SCRIPT_KEYWORDS.has(word)) return [tok('keyword', word)];
      if (SCRIPT_BUILTINS.has(word)) return [tok('builtin', word)];
      return [tok('plain', word)];
    }
    return [tok('punct', m[0])];
  });
}

const PY_PREFIX = '[rRbBfFuU]{0,2}';
const PYTHON_ALTERNATIVES: Alternative[] = [
  { source: String.raw`(#[^\n]*)` },
  { source: String.raw`(${PY_PREFIX}(?:'''[\s\S]*?'''|"""[\s\S]*?"""|'(?:[^'\\\n]|\\[^\n])*'|"(?:[^"\\\n]|\\[^\n])*"))` },
  { source: String.raw`(\b\d+(?:\.\d+)?(?:[eE][+-]?\d+)?[jJ]?\b)` },
  { source: String.raw`(@[A-Za-z_][\w.]*)` },
  { source: String.raw`([A-Za-z_]\w*)` },
  { source: String.raw`([{}\[\]().,;:=+\-*/<>!?&|%^~@])` },
];

export function tokenizePython(text: string): SnippetToken[] {
  return run(text, PYTHON_ALTERNATIVES, 'g', (m) => {
    if (m[1] !== undefined) return [tok('comment', m[0])];
    if (m[2] !== undefined) return [tok('string', m[0])];
    if (m[3] !== undefined) return [tok('number', m[0])];
    if (m[4] !== undefined) return [tok('builtin', m[0])];
    if (m[5] !== undefined) {
      const word = m[5];
      if (word === 'True' || word === 'False') return [tok('boolean', word)];
      if (word === 'None') return [tok('null', word)];
      if (PYTHON_KEYWORDS.has(word)) return [tok('keyword', word)];
      if (PYTHON_BUILTINS.has(word)) return [tok('builtin', word)];
      return [tok('plain', word)];
    }
    return [tok('punct', m[0])];
  });
}

const SHELL_ALTERNATIVES: Alternative[] = [
  { source: String.raw`(^#![^\n]*)` },
  { source: String.raw`(#[^\n]*)` },
  // Blanks before "::" stay on their line, so a run of empty lines is not rescanned from every line start.
  { source: String.raw`(^[^\S\n]*::[^\n]*)` },
  { source: String.raw`(\b[Rr][Ee][Mm]\b[^\n]*)` },
  { source: `(${QUOTED_ANY_LINE})` },
  { source: String.raw`(%[A-Za-z_]\w*%|\$\{[A-Za-z_]\w*\}|\$[A-Za-z_]\w*)` },
  { source: String.raw`(\b\d+(?:\.\d+)?\b)` },
  { source: String.raw`(--?[A-Za-z][\w-]*)` },
  { source: String.raw`([A-Za-z_][\w-]*)` },
  { source: `(${PUNCT})` },
];

export function tokenizeShell(text: string): SnippetToken[] {
  return run(text, SHELL_ALTERNATIVES, 'gm', (m) => {
    if (m[1] !== undefined || m[2] !== undefined || m[3] !== undefined || m[4] !== undefined) return [tok('comment', m[0])];
    if (m[5] !== undefined) return [tok('string', m[0])];
    if (m[6] !== undefined) return [tok('variable', m[0])];
    if (m[7] !== undefined) return [tok('number', m[0])];
    if (m[8] !== undefined) return [tok('attr', m[0])];
    if (m[9] !== undefined) {
      const lower = m[9].toLowerCase();
      if (SHELL_KEYWORDS.has(lower)) return [tok('keyword', m[9])];
      if (SHELL_COMMANDS.has(lower)) return [tok('builtin', m[9])];
      return [tok('plain', m[9])];
    }
    return [tok('punct', m[0])];
  });
}

const SQL_ALTERNATIVES: Alternative[] = [
  { source: String.raw`(--[^\n]*)` },
  BLOCK_COMMENT,
  { source: String.raw`('(?:[^']|'')*'|"(?:[^"]|"")*")` },
  { source: String.raw`(\b\d+(?:\.\d+)?\b)` },
  { source: String.raw`([A-Za-z_]\w*)` },
  { source: `(${PUNCT})` },
];

export function tokenizeSql(text: string): SnippetToken[] {
  return run(text, SQL_ALTERNATIVES, 'g', (m) => {
    if (m[1] !== undefined || m[2] !== undefined) return [tok('comment', m[0])];
    if (m[3] !== undefined) return [tok('string', m[0])];
    if (m[4] !== undefined) return [tok('number', m[0])];
    if (m[5] !== undefined) return [tok(SQL_KEYWORDS.has(m[5].toLowerCase()) ? 'keyword' : 'plain', m[5])];
    return [tok('punct', m[0])];
  });
}

const ATTR_NAME = String.raw`[A-Za-z_:][\w:.\-]*`;
const ATTR_VALUE = String.raw`"[^"]*"|'[^']*'|[^\s"'>]+`;
/**
 * The attributes of a tag, taken whole: the lookahead-and-back-reference form
 * lets the engine never try a shorter split of the same attributes, which is
 * what made crafted tags take exponential time.
 */
const ATTRIBUTES_ONCE = String.raw`(?=((?:\s+${ATTR_NAME}(?:\s*=\s*(?:${ATTR_VALUE}))?)*))\5`;

const HTML_ALTERNATIVES: Alternative[] = [
  { source: String.raw`(<!--[\s\S]*?-->)`, closedBy: { closer: '-->', openerLength: 4 } },
  { source: String.raw`(<!doctype[^>]*>)`, closedBy: { closer: '>', openerLength: 9 } },
  { source: String.raw`(<\/?)([A-Za-z][A-Za-z0-9-]*)${ATTRIBUTES_ONCE}(\s*)(\/?>)` },
];
// Items start only where a name starts: a match inside a name could never succeed where the whole name failed.
const ATTRIBUTE_ITEM = new RegExp(String.raw`(?<![\w:.\-])(${ATTR_NAME})(\s*=\s*)(${ATTR_VALUE})?`, 'g');

function attributeTokens(part: string): SnippetToken[] {
  return tokenizeByPattern(part, ATTRIBUTE_ITEM, (m) => [tok('attr', m[1]), tok('punct', m[2]), tok('string', m[3])]);
}

export function tokenizeHtml(text: string): SnippetToken[] {
  return run(text, HTML_ALTERNATIVES, 'gi', (m) => {
    if (m[1] !== undefined) return [tok('comment', m[0])];
    if (m[2] !== undefined) return [tok('tag', m[0])];
    return [tok('punct', m[3]), tok('tag', m[4]), ...attributeTokens(m[5] ?? ''), tok('plain', m[6]), tok('punct', m[7])];
  });
}

const LINK = /https?:\/\/[^\s<>"'`]+/g;

export function tokenizeLinks(text: string): SnippetToken[] {
  return tokenizeByPattern(text, LINK, (m) => [tok('url', m[0])]);
}
