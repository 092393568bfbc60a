import * as ed from '@noble/ed25519';
import { sha512 } from '@noble/hashes/sha512';
import { deviceIdFromPublicKey } from './base32';
import { defaultIdentityEnv, type IdentityEnv } from './env';
import { bytesToHex, hexToBytes, isSecretHex } from '../../shared/lib/hex';

// Synchronous key derivation needs SHA-512 supplied to the Ed25519 library.
ed.etc.sha512Sync = (...messages) => sha512(ed.etc.concatBytes(...messages));

export const SECRET_KEY = 'nuvok.identity.sk';
export const INVALID_SECRET = 'invalid private key (expected 64 hex chars)';
export const LOG_BOOTSTRAP_FAILED = '[nuvok] durable identity bootstrap failed; using localStorage only';
export const LOG_OVERWRITE_FAILED = '[nuvok] overwrite_device_key failed; localStorage only';

export interface IdentityRecord {
  rawId: string;
  deviceId: string;
  publicKeyHex: string;
}

/** The identity of a secret given as 64 hex digits. */
export function identityFromSecret(secretHex: string): IdentityRecord {
  const publicKey = ed.getPublicKey(hexToBytes(secretHex));
  const deviceId = deviceIdFromPublicKey(publicKey);
  return { rawId: deviceId, deviceId, publicKeyHex: bytesToHex(publicKey) };
}

/** The headless host's own identity, when the page is served by it. */
function headlessIdentity(env: IdentityEnv): IdentityRecord | null {
  try {
    if (env.session?.getItem('nuvok.daemon.detected') !== '1') return null;
    const info = JSON.parse(env.session.getItem('nuvok.daemon.info') ?? 'null') as { deviceId?: unknown; publicKey?: unknown } | null;
    if (!info || typeof info.deviceId !== 'string' || !info.deviceId || typeof info.publicKey !== 'string' || !info.publicKey) return null;
    return { rawId: info.deviceId, deviceId: info.deviceId, publicKeyHex: info.publicKey };
  } catch {
    return null;
  }
}

function freshSecret(env: IdentityEnv): string {
  return bytesToHex(env.randomBytes(32));
}

/** The identity in use; creates and stores a secret when none is stored. */
export function loadIdentity(env: IdentityEnv = defaultIdentityEnv()): IdentityRecord {
  const headless = headlessIdentity(env);
  if (headless) return headless;
  let secret = env.storage.getItem(SECRET_KEY);
  if (!secret || !isSecretHex(secret)) {
    secret = freshSecret(env);
    env.storage.setItem(SECRET_KEY, secret);
  }
  return identityFromSecret(secret);
}

/**
 * At start on the desktop: hands the native key file our secret (or a fresh
 * one) and adopts the one it keeps, so an identity survives lost page storage.
 */
export async function bootstrapDeviceKey(env: IdentityEnv): Promise<void> {
  if (!env.keyFile) return;
  const stored = env.storage.getItem(SECRET_KEY);
  // A damaged stored value is never handed to the key file, which keeps the first secret forever.
  const seedHex = stored && isSecretHex(stored) ? stored : freshSecret(env);
  let reply: unknown;
  try {
    reply = await env.keyFile.getOrCreateDeviceKey(seedHex);
  } catch (error) {
    env.warn(LOG_BOOTSTRAP_FAILED, error);
    return;
  }
  // Only a well-formed secret is adopted; anything else would replace the identity with garbage.
  if (typeof reply === 'string' && isSecretHex(reply) && reply !== stored) env.storage.setItem(SECRET_KEY, reply);
}

/** Replaces the device secret (a restore); also on the native key file on the desktop. */
export async function setDeviceSecret(secretHex: string, env: IdentityEnv): Promise<IdentityRecord> {
  const secret = String(secretHex ?? '').trim().toLowerCase();
  if (!isSecretHex(secret)) throw new Error(INVALID_SECRET);
  if (env.keyFile) {
    try {
      await env.keyFile.overwriteDeviceKey(secret);
    } catch (error) {
      env.warn(LOG_OVERWRITE_FAILED, error);
    }
  }
  env.storage.setItem(SECRET_KEY, secret);
  return identityFromSecret(secret);
}
