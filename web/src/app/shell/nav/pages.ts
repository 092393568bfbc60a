/** The pages of the main screen, in navigation order. */
export type MainPage = 'folders' | 'share' | 'remote';

export const MAIN_PAGES: readonly MainPage[] = ['folders', 'share', 'remote'];

export interface AccountSummary {
  email: string;
  displayName?: string | null;
}

/** The name shown for an account: its display name, else the e-mail's part before the at sign. */
export function accountName(account: AccountSummary): string {
  const display = account.displayName?.trim();
  if (display) return display;
  const at = account.email.indexOf('@');
  return at >= 0 ? account.email.slice(0, at) : account.email;
}

export function accountInitial(account: AccountSummary): string {
  return account.email.charAt(0).toUpperCase();
}
