import { describe, expect, it } from 'vitest';
import { countdownState, formatCountdown } from './formatCountdown';

describe('countdown', () => {
  it.each([
    [90_061_000, '1d 1h'],
    [3_599_000, '59m 59s'],
    [500, '0s'],
    [-5_000, '0s'],
    [2 * 86_400_000 + 5 * 3_600_000 + 59_000, '2d 5h'],
    [3 * 3_600_000, '3h 0m'],
    [12 * 60_000 + 5_000, '12m 5s'],
    [9_999, '9s'],
  ])('%d ms reads %s', (ms, text) => {
    expect(formatCountdown(ms)).toBe(text);
  });

  it('says soon at or after the time and nothing for an unreadable date', () => {
    const now = Date.parse('2025-01-01T00:00:00Z');
    expect(countdownState('2025-01-01T00:00:00Z', now)).toEqual({ kind: 'soon' });
    expect(countdownState('2025-01-01T00:01:00Z', now)).toEqual({ kind: 'left', text: '1m 0s' });
    expect(countdownState('soon-ish', now)).toBeNull();
  });
});
