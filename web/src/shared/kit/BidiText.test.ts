import { renderToStaticMarkup } from 'react-dom/server';
import { createElement } from 'react';
import { describe, expect, it } from 'vitest';
import { BidiText } from './BidiText';
import { lookupText } from '../i18n';
import { ltrRun, ownRun, textRuns } from '../lib/bidi';

describe('marked runs inside a sentence', () => {
  it.each([
    ['no marks', 'تم حفظ الصورة', [{ text: 'تم حفظ الصورة' }]],
    ['a path', `المجلد ${ltrRun('/tmp/a b')}.`, [{ text: 'المجلد ' }, { text: '/tmp/a b', dir: 'ltr' }, { text: '.' }]],
    ['a message in its own direction', `فشل: ${ownRun('HTTP 404 Not Found')}`, [{ text: 'فشل: ' }, { text: 'HTTP 404 Not Found', dir: 'auto' }]],
    ['two runs side by side', `${ltrRun('1.0.3')}${ltrRun('1.2.0')}`, [{ text: '1.0.3', dir: 'ltr' }, { text: '1.2.0', dir: 'ltr' }]],
    ['a run left open ends with the text', `x \u2066/a/b`, [{ text: 'x ' }, { text: '/a/b', dir: 'ltr' }]],
    ['a stray end mark and a mark inside a run are dropped', `a\u2069b ${ltrRun('c\u2068d')}`, [{ text: 'ab ' }, { text: 'cd', dir: 'ltr' }]],
    ['an empty run draws nothing', `a${ltrRun('')}b`, [{ text: 'a' }, { text: 'b' }]],
  ])('%s', (_what, text, runs) => {
    expect(textRuns(text)).toEqual(runs);
  });

  it('are drawn as isolated runs, left to right or in their own direction, inside an Arabic text', () => {
    const text = lookupText('ar', 'folderMissingNotice', { path: ltrRun('/home/mona/Notes') });
    const html = renderToStaticMarkup(createElement(BidiText, { text }));
    expect(html).toContain('تعذّر العثور على المجلد <span class="nv-ltr">/home/mona/Notes</span>.');
    expect(html).not.toMatch(/[\u2066\u2068\u2069]/);
    const error = renderToStaticMarkup(createElement(BidiText, { text: lookupText('ar', 'updateError', { error: ownRun('download failed: HTTP 404') }) }));
    expect(error).toBe('فشل التحديث: <bdi>download failed: HTTP 404</bdi>');
  });
});
