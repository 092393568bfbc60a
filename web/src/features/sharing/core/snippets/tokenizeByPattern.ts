import type { SnippetToken } from './tokens';

export type TokenMap = (match: RegExpExecArray) => SnippetToken[];

/**
 * A pattern that takes over once the search has passed `beyond`. Alternatives
 * that need a closing mark (a block comment's end, say) can never succeed past
 * the last such mark; dropping them there keeps unclosed openers from each
 * scanning to the end of the text.
 */
export interface PatternStage {
  beyond: number;
  pattern: RegExp;
}

/**
 * Splits a text by a global alternation: the leftmost match wins, the first
 * listed alternative among those at one position; text between matches is plain.
 */
export function tokenizeByPattern(text: string, pattern: RegExp, map: TokenMap, stages: readonly PatternStage[] = []): SnippetToken[] {
  const tokens: SnippetToken[] = [];
  let current = withGlobal(pattern);
  let stage = 0;
  let plainFrom = 0;
  let position = 0;
  while (position <= text.length) {
    while (stage < stages.length && position > stages[stage].beyond) current = withGlobal(stages[stage++].pattern);
    current.lastIndex = position;
    const match = current.exec(text);
    if (!match) break;
    if (match.index > plainFrom) tokens.push({ type: 'plain', value: text.slice(plainFrom, match.index) });
    const end = match.index + match[0].length;
    if (match[0].length === 0) {
      // An empty match takes nothing: the search goes on one character later.
      plainFrom = match.index;
      position = match.index + 1;
      continue;
    }
    for (const token of map(match)) if (token.value) tokens.push(token);
    plainFrom = end;
    position = end;
  }
  if (plainFrom < text.length) tokens.push({ type: 'plain', value: text.slice(plainFrom) });
  return tokens;
}

function withGlobal(pattern: RegExp): RegExp {
  return pattern.global ? pattern : new RegExp(pattern.source, pattern.flags + 'g');
}

/** The last position from which an opener of `openerLength` characters can still be closed by `closer`. */
export function lastClosablePosition(text: string, closer: string, openerLength: number): number {
  const at = text.lastIndexOf(closer);
  return at < 0 ? -1 : at - openerLength;
}
