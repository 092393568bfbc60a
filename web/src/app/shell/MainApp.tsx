import { AnimatePresence, motion } from 'motion/react';
import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import { directionOf, useI18n } from '../../shared/i18n';
import { WebModeBanners } from '../../features/banners';
import { SharingLayer, SharingProvider } from '../../features/sharing';
import { motionEasings } from '../../shared/kit/motion';
import { NavigationBar } from './nav/NavigationBar';
import type { MainPage } from './nav/pages';
import { presentBadge } from './activity';
import { DESKTOP_PREFS_EVENT, isTaskbarBadgeEnabled } from '../../shared/lib/desktopPrefs';
import { SignInPrompt } from './EmptyStates';
import { Footer } from './Footer';
import { useMainScreenData, type StatusFilter } from './mainScreenData';
import { FoldersPage, RemotePage, SharePage, type PageProps } from './MainPages';
import { NarrowHeader } from './NarrowHeader';
import { PageContextMenu } from './PageContextMenu';
import { SettingsAndUpdates } from './SettingsAndUpdates';
import { usePage } from '../pageContext';
import type { ActivityTracker } from './activity';
import { TitleBar } from './TitleBar';
import { ToastView } from './ToastView';
import './MainApp.css';

/** Dialogs the frame opens; each screen that owns one mounts it below. */
type FrameDialog = 'addDevice' | 'settings' | 'about' | 'guest' | null;

const pages: Record<MainPage, (props: PageProps) => React.JSX.Element> = {
  folders: FoldersPage,
  share: SharePage,
  remote: RemotePage,
};

const pageTransition = { duration: 0.32, ease: motionEasings.outExpo };

function useUnseenCount(activityTracker: ActivityTracker): number {
  return useSyncExternalStore(
    (changed) => activityTracker.subscribe(changed),
    () => activityTracker.unseen,
    () => 0,
  );
}

/** Keeps the badge, the document title and keep-in-taskbar in step with the unseen count. */
function useActivityPresentation(count: number) {
  const { bridge, activity: activityTracker, sharing } = usePage();

  useEffect(() => {
    presentBadge(count, {
      taskbarBadge: () => isTaskbarBadgeEnabled(),
      setBadgeCount: bridge?.setBadgeCount ? (shown) => bridge.setBadgeCount!(shown) : undefined,
      setTitle: (title) => {
        document.title = title;
      },
    });
  }, [count, bridge]);

  useEffect(() => {
    const apply = () => {
      bridge?.setKeepInTaskbar?.(isTaskbarBadgeEnabled()).catch((error: unknown) =>
        console.error('[nuvok] set_keep_in_taskbar failed', error),
      );
      activityTracker.prefsChanged();
    };
    apply();
    window.addEventListener(DESKTOP_PREFS_EVENT, apply);
    return () => window.removeEventListener(DESKTOP_PREFS_EVENT, apply);
  }, [bridge, activityTracker]);

  useEffect(() => {
    // A hotkey screenshot waiting in the editor is not the user looking at the activity.
    const inScreenshot = () => Boolean(sharing.hotkey?.current());
    const focused = () => {
      if (!inScreenshot()) activityTracker.focused();
    };
    const onVisibility = () => {
      if (document.visibilityState === 'visible' && document.hasFocus()) focused();
    };
    const interacted = () => {
      if (!inScreenshot()) activityTracker.interacted();
    };
    window.addEventListener('focus', focused);
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('pointerdown', interacted, true);
    window.addEventListener('keydown', interacted, true);
    const stopNative = bridge?.onWindowFocused?.(focused);
    return () => {
      window.removeEventListener('focus', focused);
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('pointerdown', interacted, true);
      window.removeEventListener('keydown', interacted, true);
      stopNative?.();
    };
  }, [bridge, activityTracker, sharing]);
}

/** The main screen: title bar, notices, navigation, the active page and the footer. */
export function MainApp() {
  const { lang } = useI18n();
  const page = usePage();
  const data = useMainScreenData();
  const unseen = useUnseenCount(page.activity);
  useActivityPresentation(unseen);

  const [activePage, setActivePage] = useState<MainPage>('folders');
  const [statusFilter, setStatusFilter] = useState<StatusFilter>('all');
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [requestsOpen, setRequestsOpen] = useState(false);
  const [dialog, setDialog] = useState<FrameDialog>(null);
  const closeDialog = useCallback(() => setDialog(null), []);
  const openSettings = useCallback(() => setDialog('settings'), []);

  const openAddDevice = useCallback(() => setDialog('addDevice'), []);
  const Page = pages[activePage];

  return (
    <SharingProvider sharing={page.sharing}>
      <div className="nv-main-screen nv-no-select" dir={directionOf(lang)} lang={lang}>
        <TitleBar badgeCount={unseen} />
        <WebModeBanners bridge={page.bridge} browserFolders={page.bridge?.platform === 'web' ? page.web.browser() : undefined} />
        <div className="nv-main-row">
          <NavigationBar
            activePage={activePage}
            onSelectPage={setActivePage}
            onAddDevice={openAddDevice}
            onOpenSettings={() => setDialog('settings')}
            onOpenAbout={() => setDialog('about')}
            onToggleRequests={() => setRequestsOpen((open) => !open)}
            onCloseRequests={() => setRequestsOpen(false)}
            requestsOpen={requestsOpen}
            pendingCount={data.pendingRequests.length}
            account={data.account}
            drawerOpen={drawerOpen}
            onCloseDrawer={() => setDrawerOpen(false)}
            unseenCount={unseen}
          />
          <div className="nv-content-column">
            <NarrowHeader
              onOpenMenu={() => setDrawerOpen(true)}
              onToggleRequests={() => setRequestsOpen((open) => !open)}
              onAddDevice={openAddDevice}
              pendingCount={data.pendingRequests.length}
              requestsOpen={requestsOpen}
            />
            <main className="nv-main-area">
              {data.signedIn ? (
                <AnimatePresence mode="wait" initial={false}>
                  <motion.div
                    key={activePage}
                    initial={{ opacity: 0, y: 12, filter: 'blur(4px)' }}
                    animate={{ opacity: 1, y: 0, filter: 'blur(0px)', transition: pageTransition }}
                    exit={{ opacity: 0, y: -12, filter: 'blur(4px)', transition: pageTransition }}
                  >
                    <Page
                      devices={data.devices}
                      statusFilter={statusFilter}
                      onStatusFilter={setStatusFilter}
                      onAddDevice={openAddDevice}
                    />
                  </motion.div>
                </AnimatePresence>
              ) : (
                <div className="nv-page">
                  <SignInPrompt onOpenAccount={() => setDialog('settings')} onGuest={() => setDialog('guest')} />
                </div>
              )}
            </main>
            <Footer serverConnected={data.serverConnected} devices={data.devices} deviceId={data.deviceId} />
          </div>
        </div>
        {/* The device, pairing, folder, settings, update, sharing and remote-control dialogs mount here. */}
        <SharingLayer />
        <SettingsAndUpdates dialog={dialog} onClose={closeDialog} onOpenSettings={openSettings} deviceId={data.deviceId} />
        <ToastView line={page.toasts} />
        <PageContextMenu />
      </div>
    </SharingProvider>
  );
}
