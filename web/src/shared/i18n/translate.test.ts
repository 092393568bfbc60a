import { describe, expect, it } from 'vitest';
import { fillPlaceholders, lookupText, translate } from './translate';

describe('translate', () => {
  it.each([
    ['en', 'onlineCount', { online: 2, total: 5 }, '2 online of 5'],
    ['en', 'onlineCount', undefined, '{online} online of {total}'],
    ['en', 'onlineCount', { online: 2 }, '2 online of {total}'],
    ['ar', 'onlineCount', { online: 2, total: 5 }, '2 متصل من 5'],
    ['fr', 'cancelBtn', undefined, 'Cancel'],
    ['ar', 'confirmTitle', undefined, 'تأكيد الإجراء'],
    ['en', 'toastTextSent', { name: 'a{name}$&$1', extra: 'x' }, 'Text sent to a{name}$&$1'],
    ['en', 'toastContextMenuDropPartial', { count: 1234567, failed: 0 }, 'Copied 1234567 item(s); 0 failed'],
    ['ar', 'toastDropCopied', { count: 12 }, 'تم نسخ 12 عنصر إلى المجلد'],
  ] as const)('%s %s %j', (lang, key, values, expected) => {
    expect(translate(lang, key, values)).toBe(expected);
  });

  it('refuses unknown keys and values for placeholders a text lacks when type-checked', () => {
    // @ts-expect-error not a key of the dictionaries
    expect(translate('en', 'noSuchKey')).toBe('noSuchKey');
    // @ts-expect-error "Cancel" has no {count}
    expect(translate('en', 'cancelBtn', { count: 1 })).toBe('Cancel');
  });

  it('falls back to the key when neither dictionary holds it', () => {
    expect(lookupText('en', 'noSuchKey')).toBe('noSuchKey');
    expect(lookupText('ar', 'noSuchKey', { count: 1 })).toBe('noSuchKey');
  });

  it('writes numbers with Western digits and no grouping, and leaves inserted values unscanned', () => {
    expect(fillPlaceholders('{a}/{b}', { a: 1000000, b: '{a}' })).toBe('1000000/{a}');
    expect(fillPlaceholders('{a}', { a: 0.5 })).toBe('0.5');
  });
});
