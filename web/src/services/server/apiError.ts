import { readStoredLang } from '../../shared/i18n/lang';
import type { KeyValueStorage } from '../../shared/lib/storage';

/** Every failure of a server call: the text to show and the HTTP status (0: not reached). */
export class ApiError extends Error {
  readonly status: number;

  constructor(message: string, status: number) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
  }
}

// Inline texts, chosen by the stored language at the moment of the failure.
const TEXTS = {
  en: {
    unreachable: (reason: string) => `Could not reach server. (${reason})`,
    status: (status: number) => `Error (${status})`,
  },
  ar: {
    unreachable: (reason: string) => `تعذّر الوصول للسيرفر. (${reason})`,
    status: (status: number) => `خطأ (${status})`,
  },
} as const;

export function unreachableError(cause: unknown, storage: KeyValueStorage): ApiError {
  const reason = cause instanceof Error && cause.message ? cause.message : String(cause);
  return new ApiError(TEXTS[readStoredLang(storage)].unreachable(reason), 0);
}

/** A reply outside 200-299: the server's own `error` text when it gave one. */
export function statusError(status: number, body: unknown, storage: KeyValueStorage): ApiError {
  const serverText = body && typeof body === 'object' ? (body as { error?: unknown }).error : undefined;
  const text = typeof serverText === 'string' && serverText ? serverText : TEXTS[readStoredLang(storage)].status(status);
  return new ApiError(text, status);
}
