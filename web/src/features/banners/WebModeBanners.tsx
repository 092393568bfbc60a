import { Download, FolderSearch, Loader2, RefreshCw, ShieldCheck, Smartphone, TriangleAlert } from 'lucide-react';
import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import type { HostBridge } from '../../platform/hostBridge';
import type { BrowserHost } from '../../platform/web/browserBridge';
import { useI18n } from '../../shared/i18n';
import {
  chooseBanner,
  foldersAwaitingPermission,
  grantAccessAgain,
  hostKindOf,
  lostFolders,
  repickLostFolders,
  type BoundBrowserFolder,
  type StoredBrowserFolder,
} from './bannerChoice';
import { DISMISSED_MOBILE_KEY, DISMISSED_UNSUPPORTED_KEY, isDismissed, rememberDismissal } from './dismissals';
import './WebModeBanners.css';

const REFRESH_MS = 15_000;

export interface WebModeBannersProps {
  /** The host bridge in use. */
  bridge: HostBridge | null;
  /** The browser host's folder records (only the browser host has them). */
  browserFolders?: Pick<BrowserHost, 'listFolders' | 'requestAccess'>;
  boundFolders?: readonly BoundBrowserFolder[];
  onRebind?: (deviceId: string, folderId: number | string, localPath: string) => Promise<void> | void;
}

/** The band under the title bar that says why syncing outside the desktop stopped, with the way out. */
export function WebModeBanners({ bridge, browserFolders, boundFolders = [], onRebind }: WebModeBannersProps) {
  const { t } = useI18n();
  const host = hostKindOf(bridge);
  const watchesBrowserFolders = host === 'browser' && bridge?.platform === 'web' && !!browserFolders;

  const [stored, setStored] = useState<StoredBrowserFolder[]>([]);
  const [mobileDismissed, setMobileDismissed] = useState(() => isDismissed(DISMISSED_MOBILE_KEY));
  const [unsupportedDismissed, setUnsupportedDismissed] = useState(() => isDismissed(DISMISSED_UNSUPPORTED_KEY));
  const [granting, setGranting] = useState(false);
  const [repicking, setRepicking] = useState(false);

  const refresh = useCallback(async () => {
    if (!watchesBrowserFolders) return;
    try {
      setStored((await browserFolders?.listFolders()) ?? []);
    } catch (error) {
      console.warn('[nuvok] reading browser folders failed', error);
    }
  }, [watchesBrowserFolders]);

  useEffect(() => {
    if (!watchesBrowserFolders) return;
    void refresh();
    const timer = setInterval(() => void refresh(), REFRESH_MS);
    const onVisibility = () => {
      if (document.visibilityState === 'visible') void refresh();
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [watchesBrowserFolders, refresh]);

  const awaiting = useMemo(() => foldersAwaitingPermission(stored), [stored]);
  const lost = useMemo(() => lostFolders(boundFolders, stored), [boundFolders, stored]);
  const kind = chooseBanner({
    host,
    mobileDismissed,
    unsupportedDismissed,
    lostCount: lost.length,
    awaitingCount: awaiting.length,
  });

  const repick = async () => {
    const pick = bridge?.pickFolder;
    if (!pick || !onRebind) return;
    setRepicking(true);
    try {
      await repickLostFolders(lost, () => pick.call(bridge), onRebind);
    } catch (error) {
      console.warn('[nuvok] re-picking a folder failed', error);
    } finally {
      await refresh();
      setRepicking(false);
    }
  };

  const grant = async () => {
    setGranting(true);
    try {
      await grantAccessAgain(awaiting, (path) => browserFolders?.requestAccess(path) ?? Promise.resolve(false));
    } finally {
      await refresh();
      setGranting(false);
    }
  };

  switch (kind) {
    case 'mobile':
      return (
        <Notice tone="emerald" icon={<Smartphone size={16} />} title={t('webModeMobileTitle')} description={t('webModeMobileDesc')} wrap>
          <NoticeButton
            onClick={() => {
              rememberDismissal(DISMISSED_MOBILE_KEY);
              setMobileDismissed(true);
            }}
          >
            {t('webModeDismiss')}
          </NoticeButton>
        </Notice>
      );
    case 'lost':
      return (
        <Notice
          tone="red"
          icon={<TriangleAlert size={16} />}
          title={t('webModeLostTitle')}
          description={t('webModeLostDesc', { count: lost.length })}
        >
          <NoticeButton onClick={repick} disabled={repicking || !onRebind}>
            {repicking ? <Loader2 size={14} className="nv-spin" /> : <FolderSearch size={14} />}
            {t('webModeLostCta')}
          </NoticeButton>
        </Notice>
      );
    case 'grant':
      return (
        <Notice
          tone="amber"
          icon={<TriangleAlert size={16} />}
          title={t('webModeBannerTitle')}
          description={t('webModeBannerDesc', { count: awaiting.length })}
        >
          <NoticeButton onClick={grant} disabled={granting}>
            {granting ? <Loader2 size={14} className="nv-spin" /> : <RefreshCw size={14} />}
            {t('webModeBannerCta')}
          </NoticeButton>
        </Notice>
      );
    case 'unsupported':
      return (
        <Notice
          tone="blue"
          icon={<ShieldCheck size={16} />}
          title={t('webModeUnsupportedTitle')}
          description={t('webModeUnsupportedDesc')}
        >
          <a className="nv-notice-btn" href="/#platforms">
            <Download size={14} />
            {t('webModeUnsupportedDownload')}
          </a>
          <NoticeButton
            onClick={() => {
              rememberDismissal(DISMISSED_UNSUPPORTED_KEY);
              setUnsupportedDismissed(true);
            }}
          >
            {t('webModeDismiss')}
          </NoticeButton>
        </Notice>
      );
    default:
      return null;
  }
}

function Notice(props: {
  tone: 'emerald' | 'red' | 'amber' | 'blue';
  icon: ReactNode;
  title: string;
  description: string;
  wrap?: boolean;
  children: ReactNode;
}) {
  return (
    <div className={`nv-notice nv-notice--${props.tone}`} role="status">
      <span className="nv-notice-icon">{props.icon}</span>
      <div className="nv-notice-text">
        <p className="nv-notice-title">{props.title}</p>
        <p className={props.wrap ? 'nv-notice-desc' : 'nv-notice-desc nv-notice-desc--line'}>{props.description}</p>
      </div>
      <div className="nv-notice-actions">{props.children}</div>
    </div>
  );
}

function NoticeButton({ children, ...rest }: { children: ReactNode; onClick: () => void; disabled?: boolean }) {
  return (
    <button type="button" className="nv-notice-btn" {...rest}>
      {children}
    </button>
  );
}
