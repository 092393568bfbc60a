import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it, vi } from 'vitest';
import { I18nProvider, LANG_STORAGE_KEY } from '../../shared/i18n';
import { ConfirmProvider } from '../../shared/kit';
import { NavigationBar, type NavigationBarProps } from './nav/NavigationBar';
import { composePage } from '../composition';
import { PageProvider } from '../pageContext';
import { MainApp } from './MainApp';

const storage = (lang: string) => ({ getItem: (k: string) => (k === LANG_STORAGE_KEY ? lang : null), setItem: () => {} });

function render(lang: string, node: React.ReactNode) {
  return renderToStaticMarkup(
    <I18nProvider storage={storage(lang)}>
      <ConfirmProvider>{node}</ConfirmProvider>
    </I18nProvider>,
  );
}

describe('main screen', () => {
  it.each([
    ['en', 'ltr', 'Log in to view your devices'],
    ['ar', 'rtl', 'سجّل الدخول لعرض أجهزتك'],
  ])('renders in %s with direction %s', (lang, dir, signInTitle) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const html = render(lang, <PageProvider page={composePage()}><MainApp /></PageProvider>);
    warn.mockRestore();
    expect(html).toContain(`class="nv-main-screen nv-no-select" dir="${dir}" lang="${lang}"`);
    expect(html).toContain(signInTitle);
    // outside the desktop there is no title bar
    expect(html).not.toContain('data-nuvok-drag-region');
  });

  it('shows the unseen count on the navigation logo, capped at 99+', () => {
    const props: NavigationBarProps = {
      activePage: 'share',
      onSelectPage: () => {},
      onAddDevice: () => {},
      onOpenSettings: () => {},
      onOpenAbout: () => {},
      onToggleRequests: () => {},
      onCloseRequests: () => {},
      requestsOpen: false,
      pendingCount: 0,
      account: { email: 'mona@example.com' },
      drawerOpen: true,
      onCloseDrawer: () => {},
      unseenCount: 120,
    };
    const html = render('ar', <NavigationBar {...props} />);
    expect(html).toContain('>99+<');
    expect(html).toContain('التنقّل');
    expect(html).toContain('mona@example.com');
  });
});
