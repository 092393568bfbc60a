import { base64ToBytesStrict, bytesToBase64 } from '../../shared/lib/base64';
import { getAuthToken, serverBaseUrl, setAuthToken } from '../server/settings';
import type { DeviceRecord, PairingRecord } from '../server/records';
import type { IdentityEnv } from './env';
import { loadIdentity, SECRET_KEY, setDeviceSecret } from './identity';

export const BACKUP_ITERATIONS = 250000;
/** Above this a file is not ours: a huge count would freeze the page. */
export const MAX_BACKUP_ITERATIONS = 1_000_000;
export const MIN_BACKUP_PASSWORD = 6;

export type BackupErrorCode = 'weak-password' | 'no-identity' | 'bad-file' | 'not-nuvok-backup' | 'wrong-password';

const fail = (code: BackupErrorCode): never => {
  throw new Error(code);
};

export interface IdentityBackupFile {
  app: 'nu-vok';
  kind: 'identity-backup';
  version: 1;
  createdAt: string;
  deviceIdHint: string;
  cipher: 'AES-GCM';
  kdf: 'PBKDF2-SHA256';
  iterations: number;
  salt: string;
  iv: string;
  ciphertext: string;
}

export interface BackupPayload {
  identity: { privateKeyHex: string; publicKeyHex: string; deviceId: string };
  device: { name: string | null };
  settings: { serverUrl: string; mainServer: string | null; lang: string | null };
  session: { token: string | null; account: { email?: string; displayName?: string } | null };
  snapshot?: { devices: DeviceRecord[]; pairings: PairingRecord[] };
}

export interface BackupEnv extends IdentityEnv {
  subtle: SubtleCrypto;
  now(): Date;
  /** Hands the file to the user as a download. */
  download(fileName: string, text: string): void;
  /** The server calls of the snapshot. */
  api: {
    getDevices(): Promise<{ devices?: DeviceRecord[] }>;
    getPairings(deviceId?: string): Promise<{ pairings?: PairingRecord[] }>;
  };
}

const encoder = new TextEncoder();

/** AES-GCM 256 key from a password (PBKDF2-HMAC-SHA-256 over its UTF-8 bytes). */
export async function deriveBackupKey(password: string, salt: Uint8Array<ArrayBuffer>, iterations: number, subtle: SubtleCrypto = crypto.subtle): Promise<CryptoKey> {
  const base = await subtle.importKey('raw', encoder.encode(password), 'PBKDF2', false, ['deriveKey']);
  return subtle.deriveKey({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations }, base, { name: 'AES-GCM', length: 256 }, false, [
    'encrypt',
    'decrypt',
  ]);
}

function parseAccount(text: string | null): BackupPayload['session']['account'] {
  if (!text) return null;
  try {
    const value = JSON.parse(text) as unknown;
    return value && typeof value === 'object' ? (value as BackupPayload['session']['account']) : null;
  } catch {
    return null;
  }
}

export async function buildBackupPayload(deviceName: string | null | undefined, env: BackupEnv): Promise<BackupPayload> {
  const secret = env.storage.getItem(SECRET_KEY);
  if (!secret) fail('no-identity');
  const identity = loadIdentity(env);
  const token = getAuthToken(env.storage);
  const payload: BackupPayload = {
    identity: { privateKeyHex: secret as string, publicKeyHex: identity.publicKeyHex, deviceId: identity.deviceId },
    device: { name: deviceName || env.storage.getItem('nuvok.deviceName') },
    settings: {
      serverUrl: env.storage.getItem('nuvok.serverUrl') || serverBaseUrl(env.storage),
      mainServer: env.storage.getItem('nuvok.mainServer'),
      lang: env.storage.getItem('nuvok.lang'),
    },
    session: { token, account: parseAccount(env.storage.getItem('nuvok.account')) },
  };
  if (token) {
    try {
      const [devices, pairings] = await Promise.all([env.api.getDevices(), env.api.getPairings(identity.deviceId)]);
      payload.snapshot = { devices: devices.devices ?? [], pairings: pairings.pairings ?? [] };
    } catch {
      // the backup is still useful without the snapshot
    }
  }
  return payload;
}

export function backupFileName(deviceId: string, at: Date): string {
  return `nuvok-backup-${deviceId.slice(0, 8)}-${at.toISOString().slice(0, 10)}.json`;
}

/** Encrypts the identity, settings and session and offers the file; answers its name. */
export async function exportIdentityBackup(password: string, deviceName: string | null | undefined, env: BackupEnv): Promise<string> {
  if (!password || password.length < MIN_BACKUP_PASSWORD) fail('weak-password');
  const payload = await buildBackupPayload(deviceName, env);
  const salt = env.randomBytes(16);
  const iv = env.randomBytes(12);
  const key = await deriveBackupKey(password, salt, BACKUP_ITERATIONS, env.subtle);
  const sealed = new Uint8Array(await env.subtle.encrypt({ name: 'AES-GCM', iv }, key, encoder.encode(JSON.stringify(payload))));
  const at = env.now();
  const file: IdentityBackupFile = {
    app: 'nu-vok',
    kind: 'identity-backup',
    version: 1,
    createdAt: at.toISOString(),
    deviceIdHint: payload.identity.deviceId.slice(0, 8),
    cipher: 'AES-GCM',
    kdf: 'PBKDF2-SHA256',
    iterations: BACKUP_ITERATIONS,
    salt: bytesToBase64(salt),
    iv: bytesToBase64(iv),
    ciphertext: bytesToBase64(sealed),
  };
  const name = backupFileName(payload.identity.deviceId, at);
  env.download(name, JSON.stringify(file, null, 2));
  return name;
}

function iterationsOf(value: unknown): number {
  if (value === undefined || value === null || value === 0) return BACKUP_ITERATIONS;
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 1 || value > MAX_BACKUP_ITERATIONS) return fail('bad-file');
  return value;
}

/** Decrypts and checks a backup file; nothing is stored. */
export async function readIdentityBackup(fileText: string, password: string, subtle: SubtleCrypto = crypto.subtle): Promise<BackupPayload> {
  let file: Partial<IdentityBackupFile> | null;
  try {
    file = JSON.parse(fileText) as Partial<IdentityBackupFile> | null;
  } catch {
    return fail('bad-file');
  }
  if (!file || typeof file !== 'object' || file.app !== 'nu-vok' || file.kind !== 'identity-backup') fail('not-nuvok-backup');
  const f = file as Partial<IdentityBackupFile>;
  if (typeof f.salt !== 'string' || typeof f.iv !== 'string' || typeof f.ciphertext !== 'string') fail('bad-file');
  const iterations = iterationsOf(f.iterations);
  const salt = base64ToBytesStrict(f.salt as string);
  const iv = base64ToBytesStrict(f.iv as string);
  const ciphertext = base64ToBytesStrict(f.ciphertext as string);
  const key = await deriveBackupKey(password, salt, iterations, subtle);
  let plain: ArrayBuffer;
  try {
    plain = await subtle.decrypt({ name: 'AES-GCM', iv }, key, ciphertext);
  } catch {
    return fail('wrong-password');
  }
  let payload: BackupPayload;
  try {
    payload = JSON.parse(new TextDecoder().decode(plain)) as BackupPayload;
  } catch {
    return fail('bad-file');
  }
  if (!payload || typeof payload.identity?.privateKeyHex !== 'string') fail('bad-file');
  return payload;
}

/** Adopts a decrypted backup's identity, settings and session. The caller reloads the page. */
export async function applyIdentityBackup(payload: BackupPayload, env: IdentityEnv) {
  const oldId = loadIdentity(env).deviceId;
  const { deviceId: newId } = await setDeviceSecret(payload.identity.privateKeyHex, env);
  const keep = (key: string, value: unknown) => {
    if (typeof value === 'string' && value) env.storage.setItem(key, value);
  };
  keep('nuvok.serverUrl', payload.settings?.serverUrl);
  keep('nuvok.mainServer', payload.settings?.mainServer);
  keep('nuvok.lang', payload.settings?.lang);
  keep('nuvok.deviceName', payload.device?.name);
  if (typeof payload.session?.token === 'string' && payload.session.token) setAuthToken(payload.session.token, env.storage);
  if (payload.session?.account && typeof payload.session.account === 'object') env.storage.setItem('nuvok.account', JSON.stringify(payload.session.account));
  return { oldId, newId, changed: oldId !== newId };
}
