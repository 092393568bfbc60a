import type { DeviceKeyFile } from '../../platform/hostBridge';
import { pageStorage, type KeyValueStorage } from '../../shared/lib/storage';

/** What the identity code needs from the page; injected so tests run in Node. */
export interface IdentityEnv {
  /** The page's local storage. */
  storage: KeyValueStorage;
  /** The tab's session storage (headless-host flags), when there is one. */
  session?: Pick<KeyValueStorage, 'getItem'>;
  /** The native device key file; only the desktop host has one. */
  keyFile?: DeviceKeyFile;
  randomBytes(length: number): Uint8Array<ArrayBuffer>;
  /** Console warnings; never given a secret. */
  warn(...args: unknown[]): void;
}

/** The identity's surroundings in a page; the composition root passes the host's key file. */
export function defaultIdentityEnv(keyFile?: DeviceKeyFile): IdentityEnv {
  let session: IdentityEnv['session'];
  try {
    session = typeof sessionStorage !== 'undefined' ? sessionStorage : undefined;
  } catch {
    session = undefined;
  }
  return {
    storage: pageStorage(),
    session,
    keyFile,
    randomBytes: (length) => crypto.getRandomValues(new Uint8Array(length)),
    warn: (...args) => console.warn(...args),
  };
}
