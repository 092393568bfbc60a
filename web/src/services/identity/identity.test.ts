import { describe, expect, it } from 'vitest';
import { formatDeviceCode } from '../../shared/i18n/format';
import { memoryStorage } from '../../shared/lib/storage';
import { base32Encode } from './base32';
import { bootstrapDeviceKey, identityFromSecret, INVALID_SECRET, loadIdentity, SECRET_KEY, setDeviceSecret } from './identity';
import { fakeKeyHost, testEnv } from './testEnv';

const RFC8032_SECRET = '9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60';
const RFC8032_PUBLIC = 'd75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a';
const SECRET_B = 'a'.repeat(64);

describe('device id', () => {
  it.each([
    ['', ''],
    ['f', 'MY'],
    ['fo', 'MZXQ'],
    ['foo', 'MZXW6'],
    ['foob', 'MZXW6YQ'],
    ['fooba', 'MZXW6YTB'],
    ['foobar', 'MZXW6YTBOI'],
  ])('base32 of %j is %j', (input, expected) => {
    expect(base32Encode(new TextEncoder().encode(input))).toBe(expected);
  });

  it('derives the RFC 8032 public key and its device id, shown in eight groups', () => {
    const id = identityFromSecret(RFC8032_SECRET);
    expect(id.publicKeyHex).toBe(RFC8032_PUBLIC);
    expect(id.deviceId).toBe('EH7DDX5BKSRGCYTL7BKAI36SE4NXX3KLNK7ELKSYQ57PI74XEG4Q');
    expect(id.rawId).toBe(id.deviceId);
    const groups = formatDeviceCode(id.deviceId).split('-');
    expect(groups.map((g) => g.length)).toEqual([7, 7, 7, 7, 7, 7, 7, 3]);
  });
});

describe('loadIdentity', () => {
  it('creates and keeps a secret on first use', () => {
    const { env, storage } = testEnv();
    const first = loadIdentity(env);
    expect(storage.getItem(SECRET_KEY)).toMatch(/^[0-9a-f]{64}$/);
    expect(loadIdentity(env)).toEqual(first);
    expect(first.deviceId).toMatch(/^[A-Z2-7]{52}$/);
  });

  it('replaces a damaged stored secret instead of failing', () => {
    const { env, storage } = testEnv({ [SECRET_KEY]: 'garbage' });
    expect(loadIdentity(env).deviceId).toHaveLength(52);
    expect(storage.getItem(SECRET_KEY)).toMatch(/^[0-9a-f]{64}$/);
  });

  it("uses the headless host's identity when the tab found one", () => {
    const { env, storage } = testEnv();
    env.session = memoryStorage({
      'nuvok.daemon.detected': '1',
      'nuvok.daemon.info': JSON.stringify({ deviceId: 'HOSTID', publicKey: 'ab'.repeat(32), version: '2.0.0' }),
    });
    expect(loadIdentity(env)).toEqual({ rawId: 'HOSTID', deviceId: 'HOSTID', publicKeyHex: 'ab'.repeat(32) });
    expect(storage.getItem(SECRET_KEY)).toBeNull();
  });
});

describe('bootstrapDeviceKey', () => {
  const cases: Array<{ name: string; stored?: string; reply: unknown; expected: (seed: string) => string | null }> = [
    { name: 'first start adopts the fresh secret the native side kept', reply: 'ECHO', expected: (seed) => seed },
    { name: 'native copy wins over page storage', stored: SECRET_B, reply: RFC8032_SECRET, expected: () => RFC8032_SECRET },
    { name: 'same secret changes nothing', stored: SECRET_B, reply: SECRET_B, expected: () => SECRET_B },
    { name: 'upper-case reply is stored as received', stored: SECRET_B, reply: SECRET_B.toUpperCase(), expected: () => SECRET_B.toUpperCase() },
    { name: 'short hex reply is not adopted', stored: SECRET_B, reply: 'abcdef', expected: () => SECRET_B },
    { name: '65 hex digits are not adopted', stored: SECRET_B, reply: `${RFC8032_SECRET}0`, expected: () => SECRET_B },
    { name: 'non-hex reply is not adopted', stored: SECRET_B, reply: 'z'.repeat(64), expected: () => SECRET_B },
    { name: 'empty reply is not adopted', reply: '', expected: () => null },
    { name: 'a damaged stored value is replaced by a fresh secret', stored: 'not-a-key', reply: 'ECHO', expected: (seed) => seed },
  ];
  it.each(cases)('$name', async ({ stored, reply, expected }) => {
    const { env, storage } = testEnv(stored ? { [SECRET_KEY]: stored } : {});
    const { host, calls } = fakeKeyHost({
      get_or_create_device_key: (args) => (reply === 'ECHO' ? args.seedHex : reply),
    });
    env.keyFile = host;
    await bootstrapDeviceKey(env);
    const seed = calls[0].args.seedHex as string;
    expect(seed).toMatch(/^[0-9a-f]{64}$/);
    if (stored && stored.length === 64) expect(seed).toBe(stored);
    expect(storage.getItem(SECRET_KEY)).toBe(expected(seed));
  });

  it('logs a refused call without the secret and keeps page storage', async () => {
    const { env, storage, warnings } = testEnv({ [SECRET_KEY]: SECRET_B });
    env.keyFile = fakeKeyHost({ get_or_create_device_key: () => Promise.reject('disk full') }).host;
    await bootstrapDeviceKey(env);
    expect(storage.getItem(SECRET_KEY)).toBe(SECRET_B);
    expect(warnings).toEqual([['[nuvok] durable identity bootstrap failed; using localStorage only', 'disk full']]);
    expect(JSON.stringify(warnings)).not.toContain(SECRET_B);
  });

  it('does nothing outside the desktop', async () => {
    const { env, storage } = testEnv();
    await bootstrapDeviceKey(env);
    expect(storage.dump()).toEqual({});
  });
});

describe('setDeviceSecret', () => {
  it('accepts spaces and upper case, stores lower case and overwrites the native key', async () => {
    const { env, storage } = testEnv();
    const { host, calls } = fakeKeyHost({ overwrite_device_key: (a) => a.seedHex });
    env.keyFile = host;
    const id = await setDeviceSecret(`  ${RFC8032_SECRET.toUpperCase()} `, env);
    expect(storage.getItem(SECRET_KEY)).toBe(RFC8032_SECRET);
    expect(calls).toEqual([{ command: 'overwrite_device_key', args: { seedHex: RFC8032_SECRET } }]);
    expect(id.publicKeyHex).toBe(RFC8032_PUBLIC);
  });

  it.each(['a'.repeat(63), 'a'.repeat(65), 'g'.repeat(64), ''])('refuses %j', async (text) => {
    const { env, storage } = testEnv({ [SECRET_KEY]: SECRET_B });
    await expect(setDeviceSecret(text, env)).rejects.toThrow(INVALID_SECRET);
    expect(storage.getItem(SECRET_KEY)).toBe(SECRET_B);
  });

  it('still changes the page secret when the native overwrite fails', async () => {
    const { env, storage, warnings } = testEnv();
    env.keyFile = fakeKeyHost({ overwrite_device_key: () => Promise.reject('empty seed key') }).host;
    await setDeviceSecret(RFC8032_SECRET, env);
    expect(storage.getItem(SECRET_KEY)).toBe(RFC8032_SECRET);
    expect(warnings[0][0]).toBe('[nuvok] overwrite_device_key failed; localStorage only');
  });
});
