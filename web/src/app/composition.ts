// The page's composition root: every page-wide object is created here, once,
// and connected here. Nothing else in the page creates singletons or wires
// itself up when imported.
import { createRemoteControl, type RemoteControl } from '../features/remote';
import { CoordinationSession } from '../features/devices';
import { createSharing, type SharingFeature } from '../features/sharing';
import { createSyncEngine, IndexedDbRecords, type SyncEngine } from '../features/sync';
import { createHeadlessHost, type HeadlessHost } from '../platform/headless';
import type { HostBridge } from '../platform/hostBridge';
import { createPageWebHosts, type PageWebHosts } from '../platform/web/pageWebHosts';
import { bootstrapDeviceKey, defaultIdentityEnv, loadIdentity, loadPinModule, type IdentityEnv } from '../services/identity';
import { checkServerHealth, createApiRequest, createServerApi, type ServerApi } from '../services/server';
import {
  createSignaling,
  SignalRouter,
  type DispatchContext,
  type SignalingClient,
  type SignalingHandlers,
} from '../services/signaling';
import { lookupText, readStoredLang, translate } from '../shared/i18n';
import { isPopupOnActivityEnabled, isTaskbarBadgeEnabled } from '../shared/lib/desktopPrefs';
import type { PageNotices } from '../shared/lib/notices';
import { pageStorage } from '../shared/lib/storage';
import { ltrRun } from '../shared/lib/bidi';
import { systemClock } from '../shared/lib/clock';
import { defaultPathHost } from './folders/mobileFolders';
import { ICE_FALLBACK } from './iceFallback';
import { chooseHostBridge, currentBridgeSigns, pageBridgeBuilders } from './hostChoice';
import { ActivityTracker } from './shell/activity';
import { ToastLine } from './shell/toast';

export interface Page {
  /** The host bridge in use; null where this host can serve none. */
  readonly bridge: HostBridge | null;
  readonly web: PageWebHosts;
  readonly headless: HeadlessHost;
  readonly api: ServerApi;
  readonly signaling: SignalingClient;
  readonly router: SignalRouter;
  readonly identity: IdentityEnv;
  readonly sync: SyncEngine;
  /** The one remote-control session keeper (controller and controlled side). */
  readonly remote: RemoteControl;
  readonly sharing: SharingFeature;
  readonly activity: ActivityTracker;
  readonly toasts: ToastLine;
  readonly notices: PageNotices;
  /**
   * The coordination session: sign-in, the device list, pairing and folder
   * agreements. Features read it through `SessionView` (shared/session).
   */
  readonly session: CoordinationSession;
  /**
   * Opens the signaling connection with the session's hooks; relayed signals
   * go through the router, judged by the context of the moment they arrive.
   */
  connectSignaling(token: string, deviceId: string, handlers: SignalingHandlers, context: () => DispatchContext): void;
}

export function composePage(): Page {
  const web = createPageWebHosts();
  const headless = createHeadlessHost();
  const bridge = chooseHostBridge(currentBridgeSigns(), pageBridgeBuilders(web, headless));
  const storage = pageStorage();
  // A token the server refuses asks for a new sign-in; the session that holds it is made below.
  let tokenRefused: (token: string) => void = () => {};
  const api = createServerApi(createApiRequest({ onUnauthorised: (token) => tokenRefused(token) }));
  const signaling = createSignaling();
  const router = new SignalRouter();
  const keyFile =
    bridge?.getOrCreateDeviceKey && bridge.overwriteDeviceKey
      ? { getOrCreateDeviceKey: bridge.getOrCreateDeviceKey, overwriteDeviceKey: bridge.overwriteDeviceKey }
      : undefined;
  const identity = defaultIdentityEnv(keyFile);

  const indexRecords = new IndexedDbRecords(() => (typeof indexedDB !== 'undefined' ? indexedDB : undefined));
  const sync = createSyncEngine(bridge, storage, indexRecords, (to, signal) => signaling.sendSignal(to, signal), ICE_FALLBACK);
  // A page going away (a closed tab, a reload) writes what waits to be saved.
  if (typeof window !== 'undefined') window.addEventListener('pagehide', () => sync.flush());
  // Relayed signals that belong to the sync links reach the engine's peer links.
  router.on('sync', (from, payload) => {
    sync.handleSignal(from, payload).catch((err) => console.warn('[nuvok] sync signal failed', err));
  });

  const activity = new ActivityTracker({
    now: () => Date.now(),
    isAway: () => typeof document !== 'undefined' && (document.hidden || !document.hasFocus()),
    popupOnActivity: () => isPopupOnActivityEnabled(),
    taskbarBadge: () => isTaskbarBadgeEnabled(),
    showWindow: bridge?.showWindow ? () => bridge.showWindow?.() : undefined,
  });
  const toasts = new ToastLine();
  // A folder's index that cannot be saved is tried again; the user hears of it once, and when it is saved again.
  sync.onIndexSaveHealth = (localPath, ok) =>
    toasts.show(lookupText(readStoredLang(storage), ok ? 'toastIndexSavedAgain' : 'toastIndexSaveFailing', { path: ltrRun(localPath) }));
  const notices: PageNotices = {
    showToast: (message) => toasts.show(message),
    notifyActivity: (count = 1) => activity.notify(count),
    trackSyncedFiles: (deviceId, folderId, rows) => activity.trackSyncedFiles(deviceId, folderId, rows),
  };
  const connectSignaling: Page['connectSignaling'] = (token, deviceId, handlers, context) => {
    signaling.connectSignaling(token, deviceId, {
      ...handlers,
      onSignal: (envelope) => {
        router.dispatch(envelope, context());
        handlers.onSignal?.(envelope);
      },
    });
  };

  const session = new CoordinationSession({
    api,
    storage,
    identity: () => {
      try {
        return loadIdentity(identity);
      } catch (error) {
        console.warn('[nuvok] reading the device identity failed', error);
        return null;
      }
    },
    engine: sync,
    connectSignaling,
    closeSignaling: () => signaling.closeSignaling(),
    sendDeviceRename: (name) => signaling.sendDeviceRename(name),
    headless: {
      isHeadless: () => headless.isHeadless(),
      forceSync: (peerId) => headless.api.forceSync(peerId),
      folderFiles: (peerId, folderId) => headless.api.folderFiles(peerId, folderId),
    },
    host: defaultPathHost(bridge, web, headless.isHeadless()),
    notices,
    text: (key, values) => lookupText(readStoredLang(storage), key, values),
    lang: () => readStoredLang(storage),
    userAgent: typeof navigator !== 'undefined' ? navigator.userAgent : '',
    clock: systemClock,
    checkHealth: () => checkServerHealth(),
    onConnectivity: (listener) => {
      if (typeof window === 'undefined') return () => {};
      const online = () => listener(true);
      const offline = () => listener(false);
      window.addEventListener('online', online);
      window.addEventListener('offline', offline);
      return () => {
        window.removeEventListener('online', online);
        window.removeEventListener('offline', offline);
      };
    },
    iceFallback: ICE_FALLBACK,
    // Nothing the ended pairing allowed stays: its remote sessions end and the options kept for the peer go.
    onPairingEnded: (deviceId) => remote.pairingEnded(deviceId),
  });
  tokenRefused = (token) => session.tokenRefused(token);

  const remote = createRemoteControl({
    bridge,
    api,
    storage,
    sendSignal: (to, signal) => signaling.sendSignal(to, signal),
    // This device's name as the session holds it: the stored one, else the default for this kind of device.
    self: () => ({ deviceId: ownDeviceId(identity), name: session.getState().deviceName }),
    verifyPin: (pin, record) => loadPinModule().then((module) => module.verifyPin(pin, record)),
    toast: (key, values) => toasts.show(lookupText(readStoredLang(storage), key, values)),
    notifyActivity: () => activity.notify(1),
    mobilePlugin: typeof window !== 'undefined' ? web.remotePlugin() : null,
    fallbackIceServers: ICE_FALLBACK,
    appName: translate(readStoredLang(), 'appName'),
  });
  // The set-up signals of remote control, and the peer's disconnect (which also shows its toast).
  router.on('remoteControl', (from, payload) => remote.handleSignal(from, payload));
  router.on('remoteDisconnect', (from) => remote.handleDisconnect(from));
  const sharing = createSharing({
    bridge,
    storage,
    database: typeof window !== 'undefined' ? web.database() : null,
    // A share counts as sent only when the connection is up to carry it.
    send: (to, signal) => {
      if (!signaling.current()?.connected) return false;
      signaling.sendSignal(to, signal);
      return true;
    },
    toast: (key, values) => toasts.show(lookupText(readStoredLang(storage), key, values)),
    notifyActivity: (count) => activity.notify(count),
    // The name shown to the peer: the stored one, else the default for the language.
    deviceName: () => session.getState().deviceName,
  });
  router.on('sharing', (from, payload) => sharing.controller.handleSignal(from, payload));
  // The unseen count stays while the screenshot editor holds a screenshot.
  if (sharing.hotkey) activity.holdWhile(sharing.hotkey);

  return {
    bridge,
    web,
    headless,
    api,
    signaling,
    router,
    identity,
    sync,
    remote,
    sharing,
    activity,
    toasts,
    notices,
    session,
    connectSignaling,
  };
}

function ownDeviceId(identity: IdentityEnv): string | null {
  try {
    return loadIdentity(identity).deviceId;
  } catch {
    return null;
  }
}

/** What the first screen waits for: the headless probe and the device key; neither failure stops the page. */
export function beforeFirstScreen(page: Page): Array<() => Promise<unknown>> {
  return [() => page.headless.detect(), () => bootstrapDeviceKey(page.identity), () => page.sync.ready()];
}
