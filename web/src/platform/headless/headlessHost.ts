// The page's one headless-host client: token, local API, change socket,
// probe and bridge, wired to the page's own window, storage and fetch.
import { readStoredLang } from '../../shared/i18n/lang';
import { pageStorage } from '../../services/server/settings';
import type { HostBridge } from '../hostBridge';
import { ChangeSocket, type ChangeSocketLike } from './changeSocket';
import { createDaemonBridge } from './daemonBridge';
import { detectIn, isHeadlessIn } from './detect';
import { HostApi, INFO_PATH } from './hostApi';

const win = typeof window !== 'undefined' ? window : undefined;

function sessionStore(): Storage | undefined {
  try {
    return typeof sessionStorage !== 'undefined' ? sessionStorage : undefined;
  } catch {
    return undefined;
  }
}

export const hostApi = new HostApi({ fetch: (input, init) => fetch(input, init), storage: pageStorage() });

export const hostSocket = new ChangeSocket({
  open: win ? (url) => new WebSocket(url) as unknown as ChangeSocketLike : undefined,
  location: win?.location,
  getToken: () => hostApi.getToken(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
});

hostApi.onSessionEnd = () => hostSocket.shutdown();

export const isHeadlessHost = (): boolean => isHeadlessIn({ document: win?.document, session: sessionStore() });

export const detectHeadlessHost = (): Promise<boolean> =>
  detectIn({
    document: win?.document,
    session: sessionStore(),
    isDesktop: Boolean(win?.__NUVOK_HOST__),
    fetchInfo: () => fetch(INFO_PATH, { headers: { Accept: 'application/json' } }),
  });

export const getHostToken = () => hostApi.getToken();
export const setHostToken = (token: string | null) => hostApi.setToken(token);
export const onHostUnauthorized = (callback: () => void) => hostApi.onUnauthorized(callback);
export const fetchHostFolderFiles = (peerId: string, folderId: string | number) => hostApi.folderFiles(peerId, folderId);
export const forceHostSync = (peerId?: string) => hostApi.forceSync(peerId);
export const reconnectHostSocket = () => hostSocket.reconnect();

/** Builds the headless host's bridge for the bridge choice. */
export function buildDaemonBridge(): HostBridge {
  return createDaemonBridge({
    api: hostApi,
    socket: hostSocket,
    alert: (text) => win?.alert(text),
    lang: () => readStoredLang(),
    window: win,
    warn: (...args) => console.warn(...args),
  });
}
