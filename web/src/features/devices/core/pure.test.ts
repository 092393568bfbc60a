import { describe, expect, it } from 'vitest';
import { buildDefaultPath, type DefaultPathHost } from './defaultPath';
import { defaultDeviceName, nameToAdopt, registrationPlatform } from './deviceName';
import { isForbiddenSyncPath } from './localPaths';
import { listsFromPairings, normalizePairCode } from './records';

describe('name adoption', () => {
  it.each([
    [null, 'My Computer', 'Studio PC', 'Studio PC'],
    [null, 'My Computer', 'My Computer', null],
    [null, 'My Computer', 'حاسوبي', null],
    [null, 'My Computer', 'Web Browser', null],
    ['Mine', 'Mine', 'Studio PC', null],
    [null, 'My Computer', '', null],
    [null, 'My Computer', undefined, null],
  ])('stored %s, current %s, reply %s -> %s', (stored, current, replied, adopted) => {
    expect(nameToAdopt(stored, current, replied)).toBe(adopted);
  });

  it.each([
    [true, '', 'en', 'My Computer'],
    [false, 'Mozilla/5.0 (Linux; Android 14; Pixel) Mobile Safari', 'en', 'My Phone'],
    [false, 'Mozilla/5.0 (Linux; Android 14; Tab)', 'ar', 'جهازي اللوحي'],
    [false, 'Mozilla/5.0 (iPad; CPU OS 17)', 'en', 'My Tablet'],
    [false, 'Mozilla/5.0 (X11; Linux x86_64)', 'ar', 'متصفح الويب'],
  ])('default name: desktop %s, %s, %s -> %s', (desktop, ua, lang, name) => {
    expect(defaultDeviceName(desktop, ua, lang)).toBe(name);
  });

  it('registers android, mac, linux, else windows', () => {
    expect(['Linux; Android', 'Macintosh', 'X11; Linux', 'Windows NT'].map(registrationPlatform)).toEqual(['android', 'mac', 'linux', 'windows']);
  });
});

describe('buildDefaultPath', () => {
  const desktop = (base: string): DefaultPathHost => ({ isDesktop: true, headless: false, mobile: false, getDefaultSyncPath: async (n) => `${base}${n}` });
  const errors: unknown[][] = [];
  const log = (...args: unknown[]) => void errors.push(args);

  it.each([
    ['Default', 'C:\\Users\\a\\Documents\\Nu-Vok\\K5FQ2ZX'],
    ['Photos: 2024', 'C:\\Users\\a\\Documents\\Nu-Vok\\K5FQ2ZX\\Photos_ 2024'],
    ['a/b\\c*?"<>|', 'C:\\Users\\a\\Documents\\Nu-Vok\\K5FQ2ZX\\a_b_c______'],
    ['..', 'C:\\Users\\a\\Documents\\Nu-Vok\\K5FQ2ZX\\_'],
    ['.', 'C:\\Users\\a\\Documents\\Nu-Vok\\K5FQ2ZX\\_'],
    ['', 'C:\\Users\\a\\Documents\\Nu-Vok\\K5FQ2ZX\\_'],
    ['Notes. . ', 'C:\\Users\\a\\Documents\\Nu-Vok\\K5FQ2ZX\\Notes'],
  ])('label %j -> %s', async (label, path) => {
    expect(await buildDefaultPath(desktop('C:\\Users\\a\\Documents\\Nu-Vok\\'), 'K5FQ2ZX-ABCDEFG', label, log)).toBe(path);
  });

  it('joins with "/" on a slash base, gives nothing in a browser and logs a failing host', async () => {
    expect(await buildDefaultPath(desktop('/home/a/Documents/Nu-Vok/'), 'K5F-Q2ZXAB', '..', log)).toBe('/home/a/Documents/Nu-Vok/K5FQ2ZX/_');
    expect(await buildDefaultPath({ isDesktop: false, headless: false, mobile: false }, 'K5FQ2ZX', 'x', log)).toBeNull();
    const failing: DefaultPathHost = { isDesktop: true, headless: false, mobile: false, getDefaultSyncPath: () => Promise.reject(new Error('no docs')) };
    expect(await buildDefaultPath(failing, 'K5FQ2ZX', 'x', log)).toBeNull();
    expect(errors.at(-1)?.[0]).toBe('[nuvok] buildDefaultPath failed for');
  });
});

describe('paths that are never synced', () => {
  it.each([
    ['/', true],
    ['C:\\', true],
    ['c:', true],
    ['/home/alice/', true],
    ['C:\\Users\\Alice', true],
    ['/root', true],
    ['/home/alice/Documents/Nu-Vok/K5FQ2ZX', false],
    ['/srv/photos', false],
  ])('%s -> %s', (path, forbidden) => {
    expect(isForbiddenSyncPath(path)).toBe(forbidden);
  });
});

describe('pair codes', () => {
  it.each([
    ['abcd-efg2 hij3', 'ABCDEFG2HIJ3'],
    ['abcdefg-hijklmn', 'ABCDEFGHIJKLMN'],
    ['K5FQ2ZX-0189', 'K5FQ2ZX'],
    ['----', ''],
  ])('%j -> %j', (typed, sent) => {
    expect(normalizePairCode(typed)).toBe(sent);
  });
});

describe('cards from the server\'s pairings', () => {
  const folder = { id: 3, label: 'Photos', status: 'accepted', proposerDevice: 'P', amProposer: false, createdAt: '', acceptedAt: '', myLocal: { localPath: '/srv/p' }, peerHasLocal: true };
  const record = (status: string, online: boolean) => ({
    pairingId: 1, status, requestedByMe: false, myDevice: 'ME', createdAt: '', peer: { id: 'P', name: 'Peer', platform: 'linux', online }, folders: [folder],
  });

  it.each([
    ['accepted', { status: 'accepted', online: true, folders: 1 }],
    ['unpaired', { status: 'unpaired', online: false, folders: 0 }],
  ])('a pairing %s: %j', (status, expected) => {
    const { devices } = listsFromPairings([record(status, true)] as never, []);
    expect(devices.map((d) => ({ status: d.status, online: d.online, folders: d.folders.length }))).toEqual([expected]);
  });
});
