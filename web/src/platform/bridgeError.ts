/**
 * The text of a bridge failure: the desktop rejects with the native error text
 * itself, the other bridges with Error objects.
 */
export function bridgeErrorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
