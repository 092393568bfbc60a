import type { NativeHost } from '../../platform/desktop/nativeHost';
import { nativeHost } from '../../platform/desktop/nativeHost';
import { pageStorage, type KeyValueStorage } from '../server/settings';

/** What the identity code needs from the page; injected so tests run in Node. */
export interface IdentityEnv {
  /** The page's local storage. */
  storage: KeyValueStorage;
  /** The tab's session storage (headless-host flags), when there is one. */
  session?: Pick<KeyValueStorage, 'getItem'>;
  /** The desktop shell's page API; absent outside the desktop. */
  native?: NativeHost;
  randomBytes(length: number): Uint8Array<ArrayBuffer>;
  /** Console warnings; never given a secret. */
  warn(...args: unknown[]): void;
}

export function defaultIdentityEnv(): IdentityEnv {
  let session: IdentityEnv['session'];
  try {
    session = typeof sessionStorage !== 'undefined' ? sessionStorage : undefined;
  } catch {
    session = undefined;
  }
  return {
    storage: pageStorage(),
    session,
    native: nativeHost(),
    randomBytes: (length) => crypto.getRandomValues(new Uint8Array(length)),
    warn: (...args) => console.warn(...args),
  };
}
