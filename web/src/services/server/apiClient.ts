import { ApiError, statusError, unreachableError } from './apiError';
import { getAuthToken, serverBaseUrl } from './settings';
import { pageStorage, type KeyValueStorage } from '../../shared/lib/storage';

export type HttpMethod = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';

export interface ApiClientDeps {
  storage?: KeyValueStorage;
  fetch?: typeof fetch;
  /** Where "Fetch error:" goes; the console by default. */
  logError?: (...args: unknown[]) => void;
}

export type ApiRequest = <T = Record<string, unknown>>(
  path: string,
  method?: HttpMethod,
  body?: unknown,
  authorised?: boolean,
) => Promise<T>;

async function readJson(res: Response): Promise<unknown> {
  try {
    const text = await res.text();
    if (!text) return {};
    return JSON.parse(text) as unknown;
  } catch {
    return {};
  }
}

/** The REST request every server call goes through. */
export function createApiRequest(deps: ApiClientDeps = {}): ApiRequest {
  const storage = () => deps.storage ?? pageStorage();
  const doFetch = (input: string, init: RequestInit) => (deps.fetch ?? fetch)(input, init);
  const logError = deps.logError ?? ((...args: unknown[]) => console.error(...args));

  return async function apiRequest<T>(path: string, method: HttpMethod = 'GET', body?: unknown, authorised = false): Promise<T> {
    const store = storage();
    const headers: Record<string, string> = { 'Content-Type': 'application/json' };
    const token = authorised ? getAuthToken(store) : null;
    if (token) headers.Authorization = `Bearer ${token}`;
    const init: RequestInit = { method, headers };
    if (body !== undefined) init.body = JSON.stringify(body);

    let res: Response;
    try {
      res = await doFetch(serverBaseUrl(store) + path, init);
    } catch (error) {
      logError('Fetch error:', error);
      throw unreachableError(error, store);
    }
    const parsed = await readJson(res);
    if (res.status < 200 || res.status > 299) throw statusError(res.status, parsed, store);
    return (parsed ?? {}) as T;
  };
}

export { ApiError };
