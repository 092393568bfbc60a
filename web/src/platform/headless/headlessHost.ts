// A page's headless-host client: token, local API, change socket, probe and
// bridge, wired to the page's own window, storage and fetch. The composition
// root makes one per page.
import { readStoredLang } from '../../shared/i18n/lang';
import { pageStorage } from '../../shared/lib/storage';
import type { HostBridge } from '../hostBridge';
import { ChangeSocket, type ChangeSocketLike } from './changeSocket';
import { createDaemonBridge } from './daemonBridge';
import { detectIn, isHeadlessIn } from './detect';
import { HostApi, INFO_PATH } from './hostApi';

export interface HeadlessHost {
  readonly api: HostApi;
  readonly socket: ChangeSocket;
  /** The page is served by the headless host (its marker, or this tab's probe found it). */
  isHeadless(): boolean;
  /** The start-up probe, once per tab session. */
  detect(): Promise<boolean>;
  /** The headless host's bridge, for the bridge choice. */
  bridge(): HostBridge;
}

function sessionStore(): Storage | undefined {
  try {
    return typeof sessionStorage !== 'undefined' ? sessionStorage : undefined;
  } catch {
    return undefined;
  }
}

export function createHeadlessHost(win: Window | undefined = typeof window !== 'undefined' ? window : undefined): HeadlessHost {
  const api = new HostApi({ fetch: (input, init) => fetch(input, init), storage: pageStorage() });
  const socket = new ChangeSocket({
    open: win ? (url) => new WebSocket(url) as unknown as ChangeSocketLike : undefined,
    location: win?.location,
    getToken: () => api.getToken(),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  });
  api.onSessionEnd = () => socket.shutdown();

  return {
    api,
    socket,
    isHeadless: () => isHeadlessIn({ document: win?.document, session: sessionStore() }),
    detect: () =>
      detectIn({
        document: win?.document,
        session: sessionStore(),
        isDesktop: Boolean(win?.__NUVOK_HOST__),
        fetchInfo: () => fetch(INFO_PATH, { headers: { Accept: 'application/json' } }),
      }),
    bridge: () =>
      createDaemonBridge({
        api,
        socket,
        alert: (text) => win?.alert(text),
        lang: () => readStoredLang(),
        window: win,
        warn: (...args) => console.warn(...args),
      }),
  };
}
