// What the settings dialog asks of the signed-in session. The app passes an
// implementation; `restSessionActions` is the plain one over the REST client.
import type { AuthReply } from '../../../services/server';
import { setAuthToken } from '../../../services/server';
import type { TimerHandle } from '../../../shared/lib/clock';
import type { KeyValueStorage } from '../../../shared/lib/storage';

export interface SignedInAccount {
  email: string;
  displayName?: string | null;
}

export interface SessionActions {
  signIn(email: string, password: string): Promise<SignedInAccount>;
  register(email: string, password: string, displayName?: string): Promise<SignedInAccount>;
  signOut(): void;
  /** Every change of the name field; the session stores it and tells the server once typing stops. */
  renameDevice(name: string): void;
}

export const ACCOUNT_KEY = 'nuvok.account';
export const DEVICE_NAME_KEY = 'nuvok.deviceName';
export const RENAME_DEBOUNCE_MS = 500;

export function storedAccount(storage: KeyValueStorage): SignedInAccount | null {
  try {
    const raw = storage.getItem(ACCOUNT_KEY);
    const value = raw ? (JSON.parse(raw) as unknown) : null;
    if (value && typeof value === 'object' && typeof (value as SignedInAccount).email === 'string') return value as SignedInAccount;
  } catch {
    // an unreadable record is no account
  }
  return null;
}

/** Stores the name at once and sends its trimmed form after 500 ms without a change (never on the headless host). */
export class DeviceRenamer {
  private timer: TimerHandle | null = null;

  constructor(
    private readonly env: {
      storage: KeyValueStorage;
      send(name: string): void;
      isHeadless(): boolean;
      setTimeout(fn: () => void, ms: number): TimerHandle;
      clearTimeout(handle: TimerHandle): void;
    },
  ) {}

  rename(name: string): void {
    try {
      this.env.storage.setItem(DEVICE_NAME_KEY, name);
    } catch {
      // the name still goes to the server
    }
    if (this.env.isHeadless()) return;
    if (this.timer !== null) this.env.clearTimeout(this.timer);
    this.timer = this.env.setTimeout(() => {
      this.timer = null;
      const trimmed = name.trim();
      if (trimmed) this.env.send(trimmed);
    }, RENAME_DEBOUNCE_MS);
  }
}

export interface RestSessionEnv {
  api: {
    login(email: string, password: string): Promise<AuthReply>;
    register(email: string, password: string, displayName?: string): Promise<AuthReply>;
  };
  storage: KeyValueStorage;
  closeSignaling(): void;
  renamer: DeviceRenamer;
}

function adopt(reply: AuthReply, storage: KeyValueStorage): SignedInAccount {
  const account: SignedInAccount = { email: reply.user?.email ?? '', displayName: reply.user?.displayName };
  storage.setItem(ACCOUNT_KEY, JSON.stringify({ email: account.email, displayName: account.displayName }));
  setAuthToken(reply.token, storage);
  return account;
}

/** Sign-in, registration and sign-out straight over the REST client and web storage. */
export function restSessionActions(env: RestSessionEnv): SessionActions {
  return {
    signIn: async (email, password) => adopt(await env.api.login(email, password), env.storage),
    register: async (email, password, displayName) =>
      adopt(await env.api.register(email, password, displayName || undefined), env.storage),
    signOut: () => {
      env.closeSignaling();
      setAuthToken(null, env.storage);
      env.storage.removeItem(ACCOUNT_KEY);
    },
    renameDevice: (name) => env.renamer.rename(name),
  };
}
