import clsx from 'clsx';
import { AnimatePresence, motion } from 'motion/react';
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { directionOf, useI18n } from '../../shared/i18n';
import { WebModeBanners } from '../../features/banners';
import { RemoteControlSettings, RemoteOverlays } from '../../features/remote';
import { shareDevicesOf, SharingLayer, SharingProvider } from '../../features/sharing';
import { sessionActions } from '../../features/settings';
import { AddDeviceModal, PairRequestStack, SidePanel, useDeviceViewMode } from '../../features/devices';
import { pageStorage } from '../../shared/lib/storage';
import type { SessionState } from '../../shared/session/sessionState';
import { frameSlots } from './frameSlots';
import { FolderDropArea } from '../folders';
import { fileManagerOpener } from '../../features/folders';
import { motionEasings } from '../../shared/kit/motion';
import { StillContext, useDialogOpen } from '../../shared/kit';
import { NavigationBar } from './nav/NavigationBar';
import type { MainPage } from './nav/pages';
import { presentBadge } from './activity';
import { DESKTOP_PREFS_EVENT, isTaskbarBadgeEnabled } from '../../shared/lib/desktopPrefs';
import { SignInPrompt } from './EmptyStates';
import { Footer } from './Footer';
import { useSessionState, type StatusFilter } from './mainScreenData';
import { FoldersPage, RemotePage, SharePage, remoteDevices, type PageProps } from './MainPages';
import { NarrowHeader } from './NarrowHeader';
import { PageContextMenu } from './PageContextMenu';
import { SettingsAndUpdates } from './SettingsAndUpdates';
import { DeviceFolders } from './DeviceFolders';
import { usePage } from '../pageContext';
import type { ActivityTracker } from './activity';
import { TitleBar } from './TitleBar';
import { ToastView } from './ToastView';
import './MainApp.css';

/** Dialogs the frame opens; each screen that owns one mounts it below. */
type FrameDialog = { kind: 'addDevice' } | { kind: 'settings' } | { kind: 'about' } | { kind: 'device'; deviceId: string } | null;

/** Accepted folders bound to a browser folder, for the web-mode notices. */
function boundBrowserFolders(state: SessionState) {
  return state.devices.flatMap((device) =>
    device.folders
      .filter((f) => f.status === 'accepted' && f.myLocal?.localPath.startsWith('nuvok-web://'))
      .map((f) => ({ deviceId: device.id, folderId: f.id, localPath: f.myLocal!.localPath, label: f.label })),
  );
}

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
  const { bridge, activity: activityTracker } = usePage();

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
    const focused = () => activityTracker.focused();
    const onVisibility = () => {
      if (document.visibilityState === 'visible' && document.hasFocus()) activityTracker.focused();
    };
    const interacted = () => activityTracker.interacted();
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
  }, [bridge, activityTracker]);
}

/** The main screen: title bar, notices, navigation, the active page and the footer. */
export function MainApp() {
  const { lang, t } = useI18n();
  const page = usePage();
  const { session } = page;
  const state = useSessionState(session);
  // The composer offers the accepted peers; a received share is named by them too.
  const shareDevices = useMemo(() => shareDevicesOf(state.devices), [state.devices]);
  const unseen = useUnseenCount(page.activity);
  useActivityPresentation(unseen);

  const [activePage, setActivePage] = useState<MainPage>('folders');
  const [statusFilter, setStatusFilter] = useState<StatusFilter>('all');
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [requestsOpen, setRequestsOpen] = useState(false);
  const [dialog, setDialog] = useState<FrameDialog>(null);
  const [viewMode, setViewMode] = useDeviceViewMode(pageStorage());
  const closeDialog = useCallback(() => setDialog(null), []);
  const closeDrawer = useCallback(() => setDrawerOpen(false), []);
  const still = useDialogOpen();

  useEffect(() => {
    session.start();
    return () => session.dispose();
  }, [session]);
  useEffect(() => session.languageChanged(), [session, lang]);
  // Signing in from the settings dialog closes it.
  useEffect(() => {
    if (state.signedIn) setDialog((open) => (open?.kind === 'settings' ? null : open));
  }, [state.signedIn]);

  const openSettings = useCallback(() => setDialog({ kind: 'settings' }), []);
  const openAbout = useCallback(() => setDialog({ kind: 'about' }), []);
  // The account form signs in and out through the session, which then starts or ends.
  const accountActions = useMemo(() => sessionActions(page.api, session), [page.api, session]);
  const openAddDevice = useCallback(() => {
    if (session.getState().signedIn) {
      setDialog({ kind: 'addDevice' });
      return;
    }
    setDialog({ kind: 'settings' });
    page.notices.showToast(t('toastLoginRequiredForAdd'));
  }, [session, page.notices, t]);
  const openDevice = useCallback((device: { id: string }) => setDialog({ kind: 'device', deviceId: device.id }), []);

  const bound = useMemo(() => boundBrowserFolders(state), [state]);
  const knownDevices = useMemo(() => remoteDevices(state.devices), [state.devices]);
  const stackRequests = state.pendingRequests.filter((r) => !state.hiddenRequestIds.has(r.id));
  const requestPanel = (placement: 'sidebar' | 'sheet') => (
    <SidePanel
      open={requestsOpen}
      placement={placement}
      requests={state.pendingRequests}
      onApprove={(r) => void session.approve(r)}
      onDeny={(r) => void session.deny(r)}
      onClose={() => setRequestsOpen(false)}
    />
  );
  // Only the desktop opens a folder in the file manager; elsewhere Files opens the folder dialog.
  const openFolder = fileManagerOpener(page.bridge) ?? undefined;
  const Page = pages[activePage];
  const { overlays = [] } = frameSlots;

  return (
    <FolderDropArea>
    <SharingProvider sharing={page.sharing}>
    <div className="nv-main-screen nv-no-select" dir={directionOf(lang)} lang={lang}>
      <TitleBar badgeCount={unseen} />
      <WebModeBanners
        bridge={page.bridge}
        browserFolders={page.bridge?.platform === 'web' ? page.web.browser() : undefined}
        boundFolders={bound}
        onRebind={(deviceId, folderId, localPath) => session.rebindFolder(deviceId, Number(folderId), localPath)}
      />
      <div className={clsx('nv-main-row', still && 'nv-main-row--still')}>
        <StillContext.Provider value={still}>
        <NavigationBar
          activePage={activePage}
          onSelectPage={setActivePage}
          onAddDevice={openAddDevice}
          onOpenSettings={openSettings}
          onOpenAbout={openAbout}
          onToggleRequests={() => setRequestsOpen((open) => !open)}
          onCloseRequests={() => setRequestsOpen(false)}
          requestsOpen={requestsOpen}
          requestPanel={requestPanel('sidebar')}
          pendingCount={state.pendingRequests.length}
          account={state.account}
          drawerOpen={drawerOpen}
          onCloseDrawer={closeDrawer}
          unseenCount={unseen}
        />
        <div className="nv-content-column">
          <NarrowHeader
            onOpenMenu={() => setDrawerOpen(true)}
            onToggleRequests={() => setRequestsOpen((open) => !open)}
            onAddDevice={openAddDevice}
            pendingCount={state.pendingRequests.length}
            requestsOpen={requestsOpen}
            requestSheet={requestPanel('sheet')}
          />
          <main className="nv-main-area">
            {state.signedIn ? (
              <AnimatePresence mode="wait" initial={false}>
                <motion.div
                  key={activePage}
                  initial={{ opacity: 0, y: 12, filter: 'blur(4px)' }}
                  animate={{ opacity: 1, y: 0, filter: 'blur(0px)', transition: pageTransition }}
                  exit={{ opacity: 0, y: -12, filter: 'blur(4px)', transition: pageTransition }}
                >
                  <Page
                    devices={state.devices}
                    statusFilter={statusFilter}
                    onStatusFilter={setStatusFilter}
                    onAddDevice={openAddDevice}
                    viewMode={viewMode}
                    onViewMode={setViewMode}
                    refreshing={state.refreshing}
                    onRefreshAll={() => void session.refreshAll()}
                    onSyncNow={(device) => void session.forceSyncDevice(device.id)}
                    onPairAgain={(device) => void session.pairAgain(device.id)}
                    onOpenDevice={openDevice}
                    openFolder={openFolder}
                  />
                </motion.div>
              </AnimatePresence>
            ) : (
              <div className="nv-page">
                <SignInPrompt onOpenAccount={openSettings} onGuest={() => void session.guestSignIn()} expired={state.sessionExpired} />
              </div>
            )}
          </main>
          <Footer serverConnected={state.serverConnected} devices={state.devices} deviceId={state.deviceId || null} />
        </div>
        </StillContext.Provider>
      </div>
      <AddDeviceModal
        open={dialog?.kind === 'addDevice'}
        onClose={closeDialog}
        onSubmit={(code) => session.pairByCode(code)}
        deviceId={state.deviceId}
        api={page.api}
      />
      <SharingLayer devices={shareDevices} />
      <RemoteOverlays remote={page.remote} bridge={page.bridge} devices={knownDevices} />
      <SettingsAndUpdates
        dialog={dialog && (dialog.kind === 'settings' || dialog.kind === 'about') ? dialog.kind : null}
        onClose={closeDialog}
        onOpenSettings={openSettings}
        deviceId={state.deviceId || null}
        account={state.account}
        deviceName={state.deviceName}
        session={accountActions}
        remoteSettings={<RemoteControlSettings storage={pageStorage()} />}
      />
      <DeviceFolders state={state} openDeviceId={dialog?.kind === 'device' ? dialog.deviceId : null} onClose={closeDialog} />
      {overlays.map((Overlay, index) => (
        <Overlay key={index} />
      ))}
      {state.signedIn && (
        <PairRequestStack
          requests={stackRequests}
          onApprove={(r) => void session.approve(r)}
          onDeny={(r) => void session.deny(r)}
          onDismiss={(r) => session.dismiss(r)}
        />
      )}
      <ToastView line={page.toasts} />
      <PageContextMenu />
    </div>
    </SharingProvider>
    </FolderDropArea>
  );
}
