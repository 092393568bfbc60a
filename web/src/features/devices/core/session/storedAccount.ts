// What the session keeps in web storage: the token, the account and the
// device's chosen name. A storage that cannot be read reads as nothing stored.
import type { KeyValueStorage } from '../../../../shared/lib/storage';
import type { AccountInfo, SignInReply } from '../../../../shared/session/sessionState';
import { DEVICE_NAME_KEY } from '../deviceName';
import type { SessionLog } from './sessionDeps';

export const ACCOUNT_KEY = 'nuvok.account';
const TOKEN_KEY = 'nuvok.token';

export class StoredAccount {
  constructor(
    private readonly storage: KeyValueStorage,
    private readonly log: SessionLog,
    private readonly defaultName: () => string,
  ) {}

  token(): string | null {
    try {
      return this.storage.getItem(TOKEN_KEY) || null;
    } catch {
      return null;
    }
  }

  account(): AccountInfo | null {
    try {
      const raw = JSON.parse(this.storage.getItem(ACCOUNT_KEY) ?? 'null') as AccountInfo | null;
      return raw && typeof raw.email === 'string' ? raw : null;
    } catch {
      return null;
    }
  }

  storedName(): string | null {
    try {
      return this.storage.getItem(DEVICE_NAME_KEY) || null;
    } catch {
      return null;
    }
  }

  /** The stored name, else the default name of this kind of device in the current language. */
  currentName(): string {
    return this.storedName() ?? this.defaultName();
  }

  storeName(name: string): void {
    try {
      this.storage.setItem(DEVICE_NAME_KEY, name);
    } catch (error) {
      this.log.warn('[nuvok] storing the device name failed', error);
    }
  }

  /** Keeps a sign-in reply's account and token; answers the account. */
  keep(reply: SignInReply): AccountInfo {
    const account: AccountInfo = { email: reply.user?.email ?? '' };
    if (reply.user?.displayName) account.displayName = reply.user.displayName;
    try {
      this.storage.setItem(ACCOUNT_KEY, JSON.stringify(account));
      this.storage.setItem(TOKEN_KEY, reply.token);
    } catch (error) {
      this.log.error('[nuvok] storing the session failed', error);
    }
    return account;
  }

  clear(): void {
    try {
      this.storage.removeItem(TOKEN_KEY);
      this.storage.removeItem(ACCOUNT_KEY);
    } catch (error) {
      this.log.error('[nuvok] clearing the session failed', error);
    }
  }
}
