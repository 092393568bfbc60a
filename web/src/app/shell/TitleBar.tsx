import { Minus, Square, X } from 'lucide-react';
import { useI18n } from '../../shared/i18n';
import { appVersion } from '../../shared/lib/appVersion';
import { usePage } from '../pageContext';
import { LogoMark } from './LogoMark';
import './TitleBar.css';

/**
 * The desktop window's own title bar (the window has no system frame). Its background is
 * the window's drag region; the shell moves the window from there, never from the buttons.
 */
export function TitleBar({ badgeCount = 0 }: { badgeCount?: number }) {
  const { t } = useI18n();
  const { bridge } = usePage();
  if (!bridge?.isDesktop) return null;

  return (
    <header className="nv-titlebar" data-nuvok-drag-region="">
      <div className="nv-titlebar-brand">
        <LogoMark size={16} count={badgeCount} />
        <span className="nv-titlebar-name">{t('appName')}</span>
        <span className="nv-titlebar-version" dir="ltr">
          v{appVersion()}
        </span>
      </div>
      <div className="nv-titlebar-buttons">
        <button type="button" className="nv-titlebar-btn" aria-label="Minimize" title="Minimize" onClick={() => bridge.minimize()}>
          <Minus size={14} strokeWidth={2} />
        </button>
        <button
          type="button"
          className="nv-titlebar-btn"
          aria-label="Maximize"
          title="Maximize"
          onClick={() => bridge.toggleMaximize()}
        >
          <Square size={11} strokeWidth={2} />
        </button>
        <button
          type="button"
          className="nv-titlebar-btn nv-titlebar-btn--close"
          aria-label="Close"
          title="Close"
          onClick={() => bridge.close()}
        >
          <X size={14} strokeWidth={2} />
        </button>
      </div>
    </header>
  );
}
