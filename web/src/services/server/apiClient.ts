import { ApiError, statusError, unreachableError } from './apiError';
import { getAuthToken, serverBaseUrl } from './settings';
import { readStoredLang } from '../../shared/i18n/lang';
import { lookupText } from '../../shared/i18n/translate';
import { pageStorage, type KeyValueStorage } from '../../shared/lib/storage';

export type HttpMethod = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';

/** How long a request may take, its answer read in full, before it counts as not reached. */
export const REQUEST_TIME_LIMIT_MS = 15_000;

export interface RequestOptions {
  /** Another time limit than the usual one. */
  timeLimitMs?: number;
  /** The bearer token to send in place of the stored one (a sign-out ends the token it names). */
  token?: string;
}

export interface ApiClientDeps {
  storage?: KeyValueStorage;
  fetch?: typeof fetch;
  /** Where "Fetch error:" goes; the console by default. */
  logError?: (...args: unknown[]) => void;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
  /** An authorised request was answered 401: the token it carried is no longer good. */
  onUnauthorised?: (token: string) => void;
}

export type ApiRequest = <T = Record<string, unknown>>(
  path: string,
  method?: HttpMethod,
  body?: unknown,
  authorised?: boolean,
  options?: RequestOptions,
) => Promise<T>;

async function readJson(res: Response): Promise<unknown> {
  let text: string;
  try {
    text = await res.text();
  } catch (error) {
    // The answer broke off: that is no answer, not an empty one.
    throw new ReadFailure(error);
  }
  if (!text) return {};
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return {};
  }
}

class ReadFailure {
  constructor(readonly cause: unknown) {}
}

/** The REST request every server call goes through. */
export function createApiRequest(deps: ApiClientDeps = {}): ApiRequest {
  const storage = () => deps.storage ?? pageStorage();
  const doFetch = (input: string, init: RequestInit) => (deps.fetch ?? fetch)(input, init);
  const logError = deps.logError ?? ((...args: unknown[]) => console.error(...args));
  const setT = deps.setTimeout ?? ((fn: () => void, ms: number) => setTimeout(fn, ms));
  const clearT = deps.clearTimeout ?? ((h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>));

  return async function apiRequest<T>(
    path: string,
    method: HttpMethod = 'GET',
    body?: unknown,
    authorised = false,
    options: RequestOptions = {},
  ): Promise<T> {
    const store = storage();
    const headers: Record<string, string> = { 'Content-Type': 'application/json' };
    const token = authorised ? (options.token ?? getAuthToken(store)) : null;
    if (token) headers.Authorization = `Bearer ${token}`;
    const controller = new AbortController();
    const init: RequestInit = { method, headers, signal: controller.signal };
    if (body !== undefined) init.body = JSON.stringify(body);

    const exchange = (async () => {
      const res = await doFetch(serverBaseUrl(store) + path, init);
      return { res, parsed: await readJson(res) };
    })();
    // A server that takes the connection and never answers must not hold the caller for ever.
    const limit = options.timeLimitMs ?? REQUEST_TIME_LIMIT_MS;
    let timer: unknown;
    const timedOut = new Promise<never>((_resolve, reject) => {
      timer = setT(() => {
        const reason = new Error(lookupText(readStoredLang(store), 'serverNoAnswer', { count: Math.ceil(limit / 1000) }));
        reject(reason);
        controller.abort(reason);
      }, limit);
    });
    exchange.catch(() => {});

    let res: Response;
    let parsed: unknown;
    try {
      ({ res, parsed } = await Promise.race([exchange, timedOut]));
    } catch (error) {
      const cause = error instanceof ReadFailure ? error.cause : error;
      logError('Fetch error:', cause);
      throw unreachableError(cause, store);
    } finally {
      clearT(timer);
    }
    if (res.status === 401 && token) deps.onUnauthorised?.(token);
    if (res.status < 200 || res.status > 299) throw statusError(res.status, parsed, store);
    return (parsed ?? {}) as T;
  };
}

export { ApiError };
