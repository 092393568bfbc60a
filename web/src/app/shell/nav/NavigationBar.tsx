import clsx from 'clsx';
import {
  Bell,
  CircleUserRound,
  FolderSync,
  Info,
  LogIn,
  Monitor,
  Plus,
  Settings,
  Share2,
  X,
  type LucideIcon,
} from 'lucide-react';
import { AnimatePresence, motion } from 'motion/react';
import { memo, useId, type ReactNode } from 'react';
import { inlineText, useI18n, type TextKey } from '../../../shared/i18n';
import { appVersion } from '../../../shared/lib/appVersion';
import { LogoMark } from '../LogoMark';
import { useMediaQuery, WIDE_QUERY } from '../useMediaQuery';
import { Button, SlidingHighlight } from '../../../shared/kit';
import { accountInitial, accountName, type AccountSummary, type MainPage } from './pages';
import './NavigationBar.css';

export interface NavigationBarProps {
  activePage: MainPage;
  onSelectPage: (page: MainPage) => void;
  onAddDevice: () => void;
  /** Absent until the settings dialog is mounted: its entries are not shown. */
  onOpenSettings?: () => void;
  /** Absent until the About dialog is mounted: its entry is not shown. */
  onOpenAbout?: () => void;
  onToggleRequests: () => void;
  onCloseRequests: () => void;
  requestsOpen: boolean;
  /** Number of pending pairing requests, shown on the bell. */
  pendingCount: number;
  /** The pending-request panel in its sidebar placement, shown beside the bell while open. */
  requestPanel?: ReactNode;
  account: AccountSummary | null;
  drawerOpen: boolean;
  onCloseDrawer: () => void;
  unseenCount?: number;
}

const pageEntries: { page: MainPage; icon: LucideIcon; label: TextKey }[] = [
  { page: 'folders', icon: FolderSync, label: 'foldersTab' },
  { page: 'share', icon: Share2, label: 'textTab' },
  { page: 'remote', icon: Monitor, label: 'remoteControlTitle' },
];

const drawerTransition = { duration: 0.3, ease: 'easeOut' } as const;
const highlightSpring = { type: 'spring', stiffness: 420, damping: 32 } as const;

/** The sidebar: a column on wide windows, a drawer from the start side on narrow ones. */
export function NavigationBar(props: NavigationBarProps) {
  const { isRtl } = useI18n();
  const wide = useMediaQuery(WIDE_QUERY);

  if (wide) {
    return (
      <aside className="nv-nav nv-nav--column">
        <NavigationContent {...props} wide />
      </aside>
    );
  }

  const offscreen = isRtl ? '100%' : '-100%';
  return (
    <AnimatePresence>
      {props.drawerOpen && (
        <div className="nv-nav-drawer-layer" key="drawer">
          <motion.div
            className="nv-nav-dimmer"
            initial={{ opacity: 0 }}
            animate={{ opacity: 1, transition: { duration: 0.2 } }}
            exit={{ opacity: 0, transition: { duration: 0.2 } }}
            onClick={props.onCloseDrawer}
          />
          <motion.aside
            className="nv-nav nv-nav--drawer"
            initial={{ x: offscreen }}
            animate={{ x: 0, transition: drawerTransition }}
            exit={{ x: offscreen, transition: drawerTransition }}
          >
            <NavigationContent {...props} wide={false} />
          </motion.aside>
        </div>
      )}
    </AnimatePresence>
  );
}

function NavigationContent(props: NavigationBarProps & { wide: boolean }) {
  const { t } = useI18n();
  const closeDrawerAfter = (action: () => void) => () => {
    action();
    props.onCloseDrawer();
  };

  return (
    <div className="nv-nav-inner">
      <div className="nv-nav-header">
        <LogoMark size={32} count={props.unseenCount ?? 0} className="nv-nav-logo" />
        <div className="nv-nav-brand">
          <span className="nv-nav-name">{t('appName')}</span>
          <span className="nv-nav-tagline" dir="ltr">
            <span className="nv-nav-tagline-caps">P2P Sync</span> · v{appVersion()}
          </span>
        </div>
        {!props.wide && (
          <button type="button" className="nv-nav-icon-btn" aria-label={t('closeMenu')} onClick={props.onCloseDrawer}>
            <X size={16} />
          </button>
        )}
      </div>

      <div className="nv-nav-add">
        <Button variant="primary" className="nv-nav-add-btn" onClick={closeDrawerAfter(props.onAddDevice)}>
          <Plus size={16} strokeWidth={2.25} />
          {t('addDeviceBtn')}
        </Button>
      </div>

      <NavPages activePage={props.activePage} onSelectPage={props.onSelectPage} onCloseDrawer={props.onCloseDrawer} />

      <div className="nv-nav-lower">
        <div className="nv-nav-bell-anchor">
          <button
            type="button"
            className={clsx('nv-nav-item', props.requestsOpen && 'nv-nav-item--open')}
            aria-expanded={props.requestsOpen}
            onClick={props.onToggleRequests}
          >
            <Bell size={16} strokeWidth={1.75} className="nv-nav-item-icon" />
            <span className="nv-nav-item-label">{t('notifications')}</span>
            <AnimatePresence>
              {props.pendingCount > 0 && (
                <motion.span
                  className="nv-count-pill nv-nav-counter"
                  dir="ltr"
                  initial={{ scale: 0 }}
                  animate={{ scale: 1, transition: { type: 'spring', stiffness: 420, damping: 22 } }}
                  exit={{ scale: 0 }}
                >
                  {props.pendingCount}
                </motion.span>
              )}
            </AnimatePresence>
          </button>
          {props.requestsOpen && props.wide && (
            <>
              <div className="nv-nav-panel-closer" onClick={props.onCloseRequests} />
              {props.requestPanel}
            </>
          )}
        </div>
        {props.onOpenSettings && (
        <button type="button" className="nv-nav-item" onClick={closeDrawerAfter(props.onOpenSettings)}>
          <Settings size={16} strokeWidth={1.75} className="nv-nav-item-icon" />
          <span className="nv-nav-item-label">{t('settingsTitle')}</span>
        </button>
        )}
        {props.onOpenAbout && (
        <button type="button" className="nv-nav-item" onClick={closeDrawerAfter(props.onOpenAbout)}>
          <Info size={16} strokeWidth={1.75} className="nv-nav-item-icon" />
          <span className="nv-nav-item-label">{t('aboutBtn')}</span>
        </button>
        )}
        <AccountButton account={props.account} onClick={props.onOpenSettings && closeDrawerAfter(props.onOpenSettings)} />
      </div>
    </div>
  );
}

interface NavPagesProps {
  activePage: MainPage;
  onSelectPage: (page: MainPage) => void;
  onCloseDrawer: () => void;
}

// The page buttons draw again only when the active page or a handler changes: the
// bar around them redraws at every change of the unseen count while files sync,
// and each draw of the sliding highlight measured the page's layout.
const NavPages = memo(function NavPages({ activePage, onSelectPage, onCloseDrawer }: NavPagesProps) {
  const { t, lang } = useI18n();
  const highlightId = useId();
  return (
    <nav className="nv-nav-pages">
      <p className="nv-nav-heading">{inlineText(lang, 'Navigation', 'التنقّل')}</p>
      {pageEntries.map(({ page, icon: Icon, label }) => {
        const active = activePage === page;
        return (
          <button
            key={page}
            type="button"
            className={clsx('nv-nav-item', active && 'nv-nav-item--active')}
            aria-current={active ? 'page' : undefined}
            onClick={() => {
              onSelectPage(page);
              onCloseDrawer();
            }}
          >
            {active && <SlidingHighlight layoutId={highlightId} className="nv-nav-item-highlight" transition={highlightSpring} />}
            <Icon size={16} strokeWidth={active ? 2.25 : 1.75} className="nv-nav-item-icon" />
            <span className="nv-nav-item-label">{t(label)}</span>
          </button>
        );
      })}
    </nav>
  );
});

/** Opens the account settings; until they are mounted, only shows who is signed in. */
function AccountButton({ account, onClick }: { account: AccountSummary | null; onClick?: () => void }) {
  const { t } = useI18n();
  const Tag = onClick ? 'button' : 'div';
  return (
    <Tag {...(onClick ? { type: 'button' as const, onClick } : {})} className="nv-nav-account">
      <span className="nv-nav-avatar">
        {account ? accountInitial(account) : <CircleUserRound size={16} strokeWidth={1.75} />}
      </span>
      <span className="nv-nav-account-text">
        <span className="nv-nav-account-name">{account ? accountName(account) : t('loginBtn')}</span>
        {account && (
          <span className="nv-nav-account-email" dir="ltr">
            {account.email}
          </span>
        )}
      </span>
      {!account && onClick && <LogIn size={15} strokeWidth={1.75} className="nv-nav-account-login nv-flip-rtl" />}
    </Tag>
  );
}
