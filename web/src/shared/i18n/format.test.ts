import { describe, expect, it } from 'vitest';
import { formatBytes, formatDeviceCode, formatRelativeTime } from './format';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [undefined, '0 B'],
    [999, '999 B'],
    [1024, '1 KB'],
    [1280, '1.3 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024 KB'],
    [1048576, '1 MB'],
    [1500000, '1.4 MB'],
    [5368709120, '5 GB'],
    [1024 ** 4 * 3, '3 TB'],
    [1024 ** 5 * 2, '2048 TB'],
  ])('%s bytes', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('formatRelativeTime', () => {
  const now = Date.parse('2026-03-01T12:00:00.000Z');
  const ago = (seconds: number) => now - seconds * 1000;
  it.each([
    [ago(59), 'en', 'Just now'],
    [ago(60), 'en', '1m ago'],
    [ago(3599), 'en', '59m ago'],
    [ago(3600), 'en', '1h ago'],
    [ago(86399), 'en', '23h ago'],
    [ago(86400), 'en', '1d ago'],
    [ago(400 * 86400), 'en', '400d ago'],
    [now + 3600 * 1000, 'en', 'Just now'],
    [ago(30), 'ar', 'الآن'],
    [ago(300), 'ar', 'قبل 5 د'],
    [ago(7200), 'ar', 'قبل 2 س'],
    [ago(3 * 86400), 'ar', 'قبل 3 يوم'],
    [ago(300), 'fr', '5m ago'],
    [new Date(ago(120)).toISOString(), 'en', '2m ago'],
    ['not a date', 'en', '—'],
    ['', 'en', '—'],
    [null, 'ar', '—'],
  ] as const)('%s in %s', (time, lang, text) => {
    expect(formatRelativeTime(time, lang, now)).toBe(text);
  });

  it('defaults to Arabic', () => {
    expect(formatRelativeTime(ago(5), undefined, now)).toBe('الآن');
  });
});

describe('formatDeviceCode', () => {
  it.each([
    ['ABCDEFGHIJ', 7, 'ABCDEFG-HIJ'],
    ['ABC-DEFG-HIJ', 7, 'ABCDEFG-HIJ'],
    ['abcdefghij', 7, 'abcdefg-hij'],
    ['ABCDEFGH', 4, 'ABCD-EFGH'],
    ['', 7, ''],
  ])('%s by %i', (code, size, text) => {
    expect(formatDeviceCode(code, size)).toBe(text);
  });

  it('cuts a 52-character device id into seven groups of seven and one of three', () => {
    const id = 'A'.repeat(52);
    const groups = formatDeviceCode(id).split('-');
    expect(groups.map((g) => g.length)).toEqual([7, 7, 7, 7, 7, 7, 7, 3]);
  });
});
