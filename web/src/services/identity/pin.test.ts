import { describe, expect, it } from 'vitest';
import { hashPin, verifyPin } from './pin';
import { drawSixDigitPin } from './pinLoader';

describe('PIN record', () => {
  it('hashes with a fresh salt each time and verifies both records', () => {
    const a = hashPin('482913');
    const b = hashPin('482913');
    expect(a).toMatch(/^[0-9a-f]{32}:[0-9a-f]{64}$/);
    expect(a).not.toBe(b);
    expect(verifyPin('482913', a)).toBe(true);
    expect(verifyPin('482913', b)).toBe(true);
    expect(verifyPin('482914', a)).toBe(false);
  });

  it('matches the record format: SHA-256 of salt then UTF-8 PIN', () => {
    // salt 00..0f; sha256(bytes 00..0f || "1234") computed independently
    const record = hashPin('1234', (n) => Uint8Array.from({ length: n }, (_, i) => i));
    expect(record).toBe('000102030405060708090a0b0c0d0e0f:bad0b4f7cae08eb7c1b5acc763a8ed25242e2c9173e81f3f624b1fa5303cf6ce');
    expect(verifyPin('1234', record)).toBe(true);
  });

  it.each([
    ['', '', true],
    ['1', '', false],
    ['', 'abc', false],
    ['1234', 'nocolon', false],
    ['1234', ':abcd', false],
    ['1234', 'abcd:', false],
    ['1234', 'zz:abcd', false],
  ])('verifyPin(%j, %j) is %s', (pin, record, expected) => {
    expect(verifyPin(pin, record)).toBe(expected);
  });

  it('gives the empty PIN the empty record', () => {
    expect(hashPin('')).toBe('');
  });

  it('draws six-digit PINs across the whole range without bias from the top words', () => {
    const words = [0, 899999, 0xffffffff, 5];
    const pins: string[] = [];
    for (let i = 0; i < 3; i++) pins.push(drawSixDigitPin(() => words.shift()!));
    // 0xffffffff lies above the last full span and is drawn again
    expect(pins).toEqual(['100000', '999999', '100005']);
  });
});
