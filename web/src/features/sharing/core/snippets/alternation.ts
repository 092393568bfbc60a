import { lastClosablePosition, type PatternStage } from './tokenizeByPattern';

/** One alternative of a tokenizer's pattern; `closedBy` marks one that needs a closing mark. */
export interface Alternative {
  source: string;
  closedBy?: { closer: string; openerLength: number };
}

export interface StagedPattern {
  pattern: RegExp;
  stages: PatternStage[];
}

/**
 * The alternation of a tokenizer for one text, with a later stage for each
 * closing mark the text no longer holds. A dropped alternative stays in place
 * as one that fails at once, so capture group numbers do not move.
 */
export function stagedAlternation(text: string, alternatives: readonly Alternative[], flags = 'g'): StagedPattern {
  const join = (dropped: ReadonlySet<number>) =>
    new RegExp(alternatives.map((alt, i) => (dropped.has(i) ? `(?!)${alt.source}` : alt.source)).join('|'), flags);
  const guards = alternatives
    .map((alt, index) => (alt.closedBy ? { index, beyond: lastClosablePosition(text, alt.closedBy.closer, alt.closedBy.openerLength) } : null))
    .filter((g): g is { index: number; beyond: number } => g !== null)
    .sort((a, b) => a.beyond - b.beyond);
  const dropped = new Set<number>();
  const stages: PatternStage[] = [];
  for (const guard of guards) {
    dropped.add(guard.index);
    stages.push({ beyond: guard.beyond, pattern: join(dropped) });
  }
  return { pattern: join(new Set()), stages };
}
