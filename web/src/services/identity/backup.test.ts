import { createCipheriv, pbkdf2Sync, randomBytes } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { applyIdentityBackup, exportIdentityBackup, readIdentityBackup } from './backup';
import { identityFromSecret, SECRET_KEY } from './identity';
import { fakeKeyHost, testEnv } from './testEnv';

const SECRET = '9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60';
const OTHER = 'b'.repeat(64);

/** A backup file made with Node's crypto, independent of the page code. */
function nodeBackup(payload: unknown, password: string, iterations: number | undefined, extra: Record<string, unknown> = {}) {
  const salt = randomBytes(16);
  const iv = randomBytes(12);
  const key = pbkdf2Sync(password, salt, iterations || 250000, 32, 'sha256');
  const cipher = createCipheriv('aes-256-gcm', key, iv);
  const body = Buffer.concat([cipher.update(JSON.stringify(payload), 'utf8'), cipher.final(), cipher.getAuthTag()]);
  return JSON.stringify({
    app: 'nu-vok',
    kind: 'identity-backup',
    version: 1,
    ...(iterations === undefined ? {} : { iterations }),
    salt: salt.toString('base64'),
    iv: iv.toString('base64'),
    ciphertext: body.toString('base64'),
    ...extra,
  });
}

const signedIn = {
  [SECRET_KEY]: SECRET,
  'nuvok.token': 'session-token',
  'nuvok.account': '{"email":"a@b.c","displayName":"Ann"}',
  'nuvok.deviceName': 'Studio',
  'nuvok.lang': 'ar',
};

describe('identity backup', () => {
  it('writes the exact file and reads it back with the password', async () => {
    const { env, downloads } = testEnv(signedIn, {
      api: {
        getDevices: async () => ({ devices: [{ id: 'D1', name: 'One', platform: 'linux' }] }),
        getPairings: async () => ({ pairings: [] }),
      },
    });
    const id = identityFromSecret(SECRET);
    const name = await exportIdentityBackup('secret1', undefined, env);
    expect(name).toBe(`nuvok-backup-${id.deviceId.slice(0, 8)}-2026-03-04.json`);
    const [{ text }] = downloads;
    const file = JSON.parse(text);
    expect(Object.keys(file)).toEqual(['app', 'kind', 'version', 'createdAt', 'deviceIdHint', 'cipher', 'kdf', 'iterations', 'salt', 'iv', 'ciphertext']);
    expect(file).toMatchObject({
      app: 'nu-vok', kind: 'identity-backup', version: 1, createdAt: '2026-03-04T05:06:07.000Z',
      deviceIdHint: id.deviceId.slice(0, 8), cipher: 'AES-GCM', kdf: 'PBKDF2-SHA256', iterations: 250000,
    });
    expect(text).toBe(JSON.stringify(file, null, 2));
    expect(Buffer.from(file.salt, 'base64')).toHaveLength(16);
    expect(Buffer.from(file.iv, 'base64')).toHaveLength(12);
    expect(text).not.toContain(SECRET);
    expect(text).not.toContain('session-token');

    const payload = await readIdentityBackup(text, 'secret1');
    expect(payload).toEqual({
      identity: { privateKeyHex: SECRET, publicKeyHex: id.publicKeyHex, deviceId: id.deviceId },
      device: { name: 'Studio' },
      settings: { serverUrl: expect.any(String), mainServer: null, lang: 'ar' },
      session: { token: 'session-token', account: { email: 'a@b.c', displayName: 'Ann' } },
      snapshot: { devices: [{ id: 'D1', name: 'One', platform: 'linux' }], pairings: [] },
    });
  });

  it('leaves the snapshot out without a session or when the server fails', async () => {
    const signedOut = testEnv({ [SECRET_KEY]: SECRET });
    await exportIdentityBackup('secret1', 'Given name', signedOut.env);
    const p1 = await readIdentityBackup(signedOut.downloads[0].text, 'secret1');
    expect(p1.snapshot).toBeUndefined();
    expect(p1.device.name).toBe('Given name');
    expect(p1.session).toEqual({ token: null, account: null });

    const failing = testEnv(signedIn, { api: { getDevices: async () => ({}), getPairings: () => Promise.reject(new Error('503')) } });
    await exportIdentityBackup('secret1', undefined, failing.env);
    expect((await readIdentityBackup(failing.downloads[0].text, 'secret1')).snapshot).toBeUndefined();
  });

  it('refuses a short password and a missing identity', async () => {
    await expect(exportIdentityBackup('12345', undefined, testEnv(signedIn).env)).rejects.toThrow('weak-password');
    await expect(exportIdentityBackup('', undefined, testEnv(signedIn).env)).rejects.toThrow('weak-password');
    await expect(exportIdentityBackup('123456', undefined, testEnv({}).env)).rejects.toThrow('no-identity');
    expect(await exportIdentityBackup('123456', undefined, testEnv(signedIn).env)).toMatch(/^nuvok-backup-/);
  });

  it('decrypts a file written by an independent implementation, honouring its iteration count', async () => {
    const payload = { identity: { privateKeyHex: SECRET }, settings: {}, device: {}, session: {} };
    expect((await readIdentityBackup(nodeBackup(payload, 'pässwörd', 100000), 'pässwörd')).identity.privateKeyHex).toBe(SECRET);
    expect((await readIdentityBackup(nodeBackup(payload, 'pw', undefined), 'pw')).identity.privateKeyHex).toBe(SECRET);
    expect((await readIdentityBackup(nodeBackup(payload, 'pw', 0), 'pw')).identity.privateKeyHex).toBe(SECRET);
  });

  const good = { identity: { privateKeyHex: SECRET } };
  it.each([
    ['text that is not JSON', () => '{nope', 'bad-file'],
    ['another application', () => nodeBackup(good, 'pw', 1000, { app: 'other' }), 'not-nuvok-backup'],
    ['another kind', () => nodeBackup(good, 'pw', 1000, { kind: 'settings' }), 'not-nuvok-backup'],
    ['a JSON value that is not a record', () => '42', 'not-nuvok-backup'],
    ['a wrong password', () => nodeBackup(good, 'other', 1000), 'wrong-password'],
    ['altered ciphertext', () => {
      const file = JSON.parse(nodeBackup(good, 'pw', 1000));
      const bytes = Buffer.from(file.ciphertext, 'base64');
      bytes[0] ^= 1;
      return JSON.stringify({ ...file, ciphertext: bytes.toString('base64') });
    }, 'wrong-password'],
    ['a plaintext without the secret', () => nodeBackup({ identity: {} }, 'pw', 1000), 'bad-file'],
    ['a plaintext that is not JSON', () => {
      const file = JSON.parse(nodeBackup(good, 'pw', 1000));
      const key = pbkdf2Sync('pw', Buffer.from(file.salt, 'base64'), 1000, 32, 'sha256');
      const cipher = createCipheriv('aes-256-gcm', key, Buffer.from(file.iv, 'base64'));
      const body = Buffer.concat([cipher.update('not json'), cipher.final(), cipher.getAuthTag()]);
      return JSON.stringify({ ...file, ciphertext: body.toString('base64') });
    }, 'bad-file'],
    ['an absurd iteration count', () => nodeBackup(good, 'pw', 1000, { iterations: 1e12 }), 'bad-file'],
    ['a negative iteration count', () => nodeBackup(good, 'pw', 1000, { iterations: -5 }), 'bad-file'],
    ['missing salt', () => nodeBackup(good, 'pw', 1000, { salt: undefined }), 'bad-file'],
  ])('refuses %s', async (_name, make, code) => {
    await expect(readIdentityBackup(make(), 'pw')).rejects.toThrow(code);
  });

  it('passes on the decoder error for malformed Base64', async () => {
    const file = nodeBackup(good, 'pw', 1000, { iv: '***' });
    await expect(readIdentityBackup(file, 'pw')).rejects.toThrow(/invalid|character/i);
  });
});

describe('applyIdentityBackup', () => {
  it('adopts the secret, settings and session and reports the change', async () => {
    const { env, storage } = testEnv({ [SECRET_KEY]: OTHER, 'nuvok.lang': 'en' });
    const { host, calls } = fakeKeyHost({ overwrite_device_key: (a) => a.seedHex });
    env.keyFile = host;
    const result = await applyIdentityBackup(
      {
        identity: { privateKeyHex: SECRET, publicKeyHex: '', deviceId: '' },
        device: { name: 'Restored' },
        settings: { serverUrl: 'https://s.example', mainServer: null, lang: 'ar' },
        session: { token: 'tok', account: { email: 'a@b.c' } },
        snapshot: { devices: [], pairings: [] },
      },
      env,
    );
    expect(result).toEqual({ oldId: identityFromSecret(OTHER).deviceId, newId: identityFromSecret(SECRET).deviceId, changed: true });
    expect(calls[0]).toEqual({ command: 'overwrite_device_key', args: { seedHex: SECRET } });
    expect(storage.dump()).toEqual({
      [SECRET_KEY]: SECRET,
      'nuvok.serverUrl': 'https://s.example',
      'nuvok.lang': 'ar',
      'nuvok.deviceName': 'Restored',
      'nuvok.token': 'tok',
      'nuvok.account': '{"email":"a@b.c"}',
    });
  });

  it('reports no change for the same device and stores nothing for a bad secret', async () => {
    const same = testEnv({ [SECRET_KEY]: SECRET });
    const payload = { identity: { privateKeyHex: SECRET, publicKeyHex: '', deviceId: '' }, device: { name: null }, settings: { serverUrl: '', mainServer: null, lang: null }, session: { token: null, account: null } };
    expect((await applyIdentityBackup(payload, same.env)).changed).toBe(false);

    const bad = testEnv({ [SECRET_KEY]: SECRET });
    await expect(applyIdentityBackup({ ...payload, identity: { ...payload.identity, privateKeyHex: 'xyz' }, device: { name: 'X' } }, bad.env))
      .rejects.toThrow('invalid private key (expected 64 hex chars)');
    expect(bad.storage.dump()).toEqual({ [SECRET_KEY]: SECRET });
  });
});
