// Requests to the server's base URL made without the session token.
import { REQUEST_TIME_LIMIT_MS } from './apiClient';
import { serverBaseUrl } from './settings';
import { pageStorage, type KeyValueStorage } from '../../shared/lib/storage';
import { readStoredLang } from '../../shared/i18n/lang';
import { lookupText } from '../../shared/i18n/translate';

export interface PublicRequestDeps {
  storage?: KeyValueStorage;
  fetch?: typeof fetch;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
  /** False when the browser reports being offline. */
  isOnline?: () => boolean;
}

export const HEALTH_TIMEOUT_MS = 5000;

function browserOnline(): boolean {
  return typeof navigator === 'undefined' || navigator.onLine !== false;
}

/** True only when /health answers JSON with `ok` and `db` both true within 5 s. */
export async function checkServerHealth(deps: PublicRequestDeps = {}): Promise<boolean> {
  if (!(deps.isOnline ?? browserOnline)()) return false;
  const setT = deps.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
  const clearT = deps.clearTimeout ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  const controller = new AbortController();
  const timer = setT(() => controller.abort(), HEALTH_TIMEOUT_MS);
  try {
    const res = await (deps.fetch ?? fetch)(`${serverBaseUrl(deps.storage ?? pageStorage())}/health`, { signal: controller.signal });
    if (!res.ok) return false;
    const body = (await res.json()) as { ok?: unknown; db?: unknown } | null;
    return body?.ok === true && body?.db === true;
  } catch {
    return false;
  } finally {
    clearT(timer);
  }
}

/** A GET of JSON, given up like every other request when no whole answer comes within the time limit. */
async function getJson<T>(path: string, deps: PublicRequestDeps, headers?: Record<string, string>): Promise<T> {
  const setT = deps.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
  const clearT = deps.clearTimeout ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  const controller = new AbortController();
  const timer = setT(() => controller.abort(new Error(`no answer within ${REQUEST_TIME_LIMIT_MS / 1000} s`)), REQUEST_TIME_LIMIT_MS);
  try {
    const res = await (deps.fetch ?? fetch)(`${serverBaseUrl(deps.storage ?? pageStorage())}${path}`, { signal: controller.signal, ...(headers ? { headers } : {}) });
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
    return (await res.json()) as T;
  } catch (error) {
    throw controller.signal.aborted ? controller.signal.reason : error;
  } finally {
    clearT(timer);
  }
}

/** GET /about/revision → {revision}. */
export function fetchAboutRevision(deps: PublicRequestDeps = {}) {
  return getJson<{ revision?: unknown }>('/about/revision', deps);
}

/** GET /about → the information the server publishes. */
export function fetchAbout<T = Record<string, unknown>>(deps: PublicRequestDeps = {}) {
  return getJson<T>('/about', deps);
}

/** GET /releases/check for a platform and the running version, on the stable channel. */
export function fetchReleaseCheck<T = Record<string, unknown>>(platform: string, current: string, deps: PublicRequestDeps = {}) {
  const query = `platform=${encodeURIComponent(platform)}&channel=stable&current=${encodeURIComponent(current)}`;
  return getJson<T>(`/releases/check?${query}`, deps, { Accept: 'application/json' });
}

/** What an address answered when asked whether it is a coordination server. */
export type ServerProbe = { kind: 'ok' } | { kind: 'unreachable'; error: string } | { kind: 'not-coordination' };

/**
 * Asks the stored server address for /health within 5 s: a coordination server
 * answers JSON with `ok` true. Any other answer is "not-coordination"; so is an
 * address that answers only without CORS (a web server of another kind, whose
 * reply the page may not read). No answer at all (refused, no such host, an
 * untrusted certificate, the time out) is "unreachable" with its cause.
 */
export async function probeServer(deps: PublicRequestDeps = {}): Promise<ServerProbe> {
  const setT = deps.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
  const clearT = deps.clearTimeout ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  const doFetch = deps.fetch ?? fetch;
  const storage = deps.storage ?? pageStorage();
  const url = `${serverBaseUrl(storage)}/health`;
  const controller = new AbortController();
  const timer = setT(() => controller.abort(new Error(lookupText(readStoredLang(storage), 'serverNoAnswer', { count: HEALTH_TIMEOUT_MS / 1000 }))), HEALTH_TIMEOUT_MS);
  try {
    let res: Response;
    try {
      res = await doFetch(url, { signal: controller.signal });
    } catch (error) {
      if (controller.signal.aborted) return { kind: 'unreachable', error: (controller.signal.reason as Error).message };
      const answersOtherwise = await doFetch(url, { signal: controller.signal, mode: 'no-cors' }).then(() => true, () => false);
      if (answersOtherwise) return { kind: 'not-coordination' };
      return { kind: 'unreachable', error: error instanceof Error && error.message ? error.message : String(error) };
    }
    const body = (await res.json().catch(() => null)) as { ok?: unknown } | null;
    return res.ok && body?.ok === true ? { kind: 'ok' } : { kind: 'not-coordination' };
  } finally {
    clearT(timer);
  }
}
