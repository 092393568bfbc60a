// Why a release cannot be installed, in Arabic, with its address left to right.
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { I18nProvider } from '../../shared/i18n';
import type { NotInstallable } from './core/release';
import { NotInstallableText } from './UpdateDialog';

const render = (lang: string, why: NotInstallable) =>
  renderToStaticMarkup(
    <I18nProvider storage={{ getItem: () => lang, setItem: () => {} }}>
      <NotInstallableText why={why} />
    </I18nProvider>,
  );

describe('a release this program will not install', () => {
  it.each<[string, NotInstallable, string]>([
    ['ar', { reason: 'no-digest' }, 'لا يمكن تثبيت هذا الإصدار: لا يحمل التحديث بصمة SHA-256، فلا يمكن التحقق منه'],
    ['ar', { reason: 'plain-http', url: 'http://updates.example/a.sh' }, 'لا يمكن تثبيت هذا الإصدار: لن يُنزَّل التحديث عبر HTTP غير المشفّر: <span class="nv-ltr">http://updates.example/a.sh</span>'],
    ['en', { reason: 'no-digest' }, 'This release cannot be installed: the update carries no SHA-256 digest, so it cannot be checked'],
  ])('in %s: %j', (lang, why, shown) => {
    expect(render(lang, why)).toBe(shown);
  });
});
