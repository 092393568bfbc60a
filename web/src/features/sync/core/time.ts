// ISO-8601 helpers: every comparison parses to milliseconds, and a time that
// does not parse makes the comparison fail.

export function parseTime(text: string | null | undefined): number | null {
  if (typeof text !== 'string' || text === '') return null;
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : null;
}

export function isoAt(ms: number): string {
  return new Date(ms).toISOString();
}

/** a is later than b; false when either does not parse. */
export function isLater(a: number | null, b: number | null): boolean {
  return a !== null && b !== null && a > b;
}
