import { Bell, Menu, Plus } from 'lucide-react';
import type { ReactNode } from 'react';
import { useI18n } from '../../shared/i18n';
import { LogoMark } from './LogoMark';
import './NarrowHeader.css';

/** The top bar of narrow windows: drawer button, logo, the requests bell and add device. */
export function NarrowHeader(props: {
  onOpenMenu: () => void;
  onToggleRequests: () => void;
  onAddDevice: () => void;
  pendingCount: number;
  requestsOpen: boolean;
  /** The pending-request panel in its sheet placement. */
  requestSheet?: ReactNode;
}) {
  const { t } = useI18n();
  return (
    <header className="nv-narrow-header">
      <button type="button" className="nv-narrow-btn" aria-label={t('openMenu')} onClick={props.onOpenMenu}>
        <Menu size={18} />
      </button>
      <LogoMark size={28} />
      <span className="nv-narrow-name">{t('appName')}</span>
      <span className="nv-narrow-spacer" />
      <button
        type="button"
        className="nv-narrow-btn"
        aria-label={t('notifications')}
        aria-expanded={props.requestsOpen}
        onClick={props.onToggleRequests}
      >
        <Bell size={18} />
        {props.pendingCount > 0 && (
          <span className="nv-count-pill nv-narrow-count" dir="ltr">
            {props.pendingCount}
          </span>
        )}
      </button>
      {props.requestsOpen && props.requestSheet}
      <button type="button" className="nv-narrow-btn nv-narrow-btn--dark" aria-label={t('addDeviceBtn')} onClick={props.onAddDevice}>
        <Plus size={18} />
      </button>
    </header>
  );
}
