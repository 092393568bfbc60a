// Where the coordination server is and the signed-in session's token.
import { pageStorage, type KeyValueStorage } from '../../shared/lib/storage';

export const SERVER_URL_KEY = 'nuvok.serverUrl';
export const TOKEN_KEY = 'nuvok.token';

/**
 * The built-in server address of this build: a development build started by
 * `make run` is given the local coordination server's address at build time.
 */
export const DEFAULT_SERVER_URL: string =
  (import.meta.env?.VITE_NUVOK_SERVER_URL as string | undefined) || 'https://coord.nu-vok.app';

function read(storage: KeyValueStorage, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

/** The stored server URL, else the built-in one, without one trailing "/". */
export function serverBaseUrl(storage: KeyValueStorage = pageStorage()): string {
  const stored = read(storage, SERVER_URL_KEY);
  const url = stored && stored.trim() ? stored.trim() : DEFAULT_SERVER_URL;
  return url.endsWith('/') ? url.slice(0, -1) : url;
}

export function getAuthToken(storage: KeyValueStorage = pageStorage()): string | null {
  const token = read(storage, TOKEN_KEY);
  return token ? token : null;
}

export function setAuthToken(token: string | null | undefined, storage: KeyValueStorage = pageStorage()): void {
  if (token) storage.setItem(TOKEN_KEY, token);
  else storage.removeItem(TOKEN_KEY);
}
