import { readStoredLang } from '../../shared/i18n/lang';
import { lookupText } from '../../shared/i18n/translate';
import type { KeyValueStorage } from '../../shared/lib/storage';

/** Why a server call failed: not reached, a status without the server's own text, or the server's text. */
export type ApiErrorCode = 'unreachable' | 'status' | 'server';

/**
 * Every failure of a server call. The screen shows `apiErrorText` in its
 * language; the message is that text in the language stored when it failed.
 */
export class ApiError extends Error {
  constructor(
    readonly code: ApiErrorCode,
    /** The HTTP status; 0 when the server was not reached. */
    readonly status: number,
    /** The cause when unreachable; the server's own text for "server". */
    readonly detail: string,
    lang: string,
  ) {
    super('');
    this.name = 'ApiError';
    this.message = apiErrorText(this, lang);
  }
}

/** The text of a failure in a language, from the page's one dictionary. */
export function apiErrorText(error: Pick<ApiError, 'code' | 'status' | 'detail'>, lang: string): string {
  if (error.code === 'server') return error.detail;
  if (error.code === 'unreachable') return lookupText(lang, 'serverUnreachable', { error: error.detail });
  return lookupText(lang, 'serverErrorStatus', { status: error.status });
}

export function unreachableError(cause: unknown, storage: KeyValueStorage): ApiError {
  const reason = cause instanceof Error && cause.message ? cause.message : String(cause);
  return new ApiError('unreachable', 0, reason, readStoredLang(storage));
}

/** A reply outside 200-299: the server's own `error` text when it gave one. */
export function statusError(status: number, body: unknown, storage: KeyValueStorage): ApiError {
  const serverText = body && typeof body === 'object' ? (body as { error?: unknown }).error : undefined;
  if (typeof serverText === 'string' && serverText) return new ApiError('server', status, serverText, readStoredLang(storage));
  return new ApiError('status', status, '', readStoredLang(storage));
}
