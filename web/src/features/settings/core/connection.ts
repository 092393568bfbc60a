// The coordination server's address and the main-server label, stored as typed.
import type { ServerProbe } from '../../../services/server';
import { SERVER_URL_KEY, serverBaseUrl } from '../../../services/server/settings';
import type { KeyValueStorage } from '../../../shared/lib/storage';

export const MAIN_SERVER_KEY = 'nuvok.mainServer';

export function readConnection(storage: KeyValueStorage): { serverUrl: string; mainServer: string } {
  let mainServer: string | null = null;
  try {
    mainServer = storage.getItem(MAIN_SERVER_KEY);
  } catch {
    mainServer = null;
  }
  return { serverUrl: serverBaseUrl(storage), mainServer: mainServer || 'main' };
}

/** No check and no trimming: requests drop one final "/" when they use it. */
export function saveConnection(storage: KeyValueStorage, serverUrl: string, mainServer: string): void {
  storage.setItem(SERVER_URL_KEY, serverUrl);
  storage.setItem(MAIN_SERVER_KEY, mainServer);
}

/** Whether an address asks for the sign-in dialog (`login=1`), and the address without that parameter. */
export function takeLoginParam(href: string): { open: boolean; cleaned: string } {
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return { open: false, cleaned: href };
  }
  if (url.searchParams.get('login') !== '1') return { open: false, cleaned: href };
  url.searchParams.delete('login');
  return { open: true, cleaned: url.href };
}

/** The line the connection settings show after a save: what the saved address answered. */
export type ServerCheck = { tone: 'success' | 'error'; key: 'serverConnected' | 'serverUnreachable' | 'serverNotCoordination'; error?: string };

export function serverCheckOf(probe: ServerProbe): ServerCheck {
  if (probe.kind === 'ok') return { tone: 'success', key: 'serverConnected' };
  if (probe.kind === 'unreachable') return { tone: 'error', key: 'serverUnreachable', error: probe.error };
  return { tone: 'error', key: 'serverNotCoordination' };
}
