import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startCoordinationServer } from '../src/app.mjs';
import { MAX_MESSAGE_BYTES } from '../src/realtime.mjs';
import { call, connect, connected, newAccount, newDevice, once, pairDevices, settle } from './helpers';

let server: Awaited<ReturnType<typeof startCoordinationServer>>;
let base: string;

beforeAll(async () => {
  server = await startCoordinationServer({ port: 0, testControls: true });
  base = server.url;
});
afterAll(() => server.close());

describe('accounts', () => {
  it('registers, logs in, refuses a wrong password and keeps only a salted hash', async () => {
    const email = `Mixed${Date.now()}@Example.test`;
    const reg = await call(base, 'POST', '/auth/register', { email, password: 'hunter22', displayName: 'Ann' });
    expect(reg.status).toBe(200);
    expect(reg.body.user).toEqual({ email: email.toLowerCase(), displayName: 'Ann' });
    expect(reg.body.token).toMatch(/^[\w-]{40,}$/);

    expect((await call(base, 'POST', '/auth/register', { email, password: 'hunter22' })).status).toBe(409);
    expect((await call(base, 'POST', '/auth/login', { email, password: 'hunter23' })).status).toBe(401);
    const login = await call(base, 'POST', '/auth/login', { email, password: 'hunter22' });
    expect(login.status).toBe(200);
    expect(login.body.token).not.toBe(reg.body.token);

    const stored = JSON.stringify(await server.store.users.byEmail(email.toLowerCase()));
    expect(stored).not.toContain('hunter22');
    expect(stored).toMatch(/scrypt\$[0-9a-f]{32}\$[0-9a-f]{64}/);
  });

  it('gives a guest a session from an empty body', async () => {
    const r = await call(base, 'POST', '/auth/guest', {});
    expect(r.status).toBe(200);
    expect(typeof r.body.token).toBe('string');
    expect(r.body.user.displayName).toBe('Guest');
  });

  it('answers 401 with an error text without or with a bad token', async () => {
    expect(await call(base, 'GET', '/devices')).toMatchObject({ status: 401, body: { error: 'Unauthorized' } });
    expect((await call(base, 'GET', '/devices', undefined, 'nope')).status).toBe(401);
  });
});

describe('devices', () => {
  it('refuses a device id that does not come from its public key', async () => {
    const acc = await newAccount(base);
    const r = await call(base, 'POST', '/devices/register',
      { deviceId: 'A'.repeat(52), publicKey: 'ab'.repeat(32), name: 'x', platform: 'linux', nameIsDefault: true }, acc.token);
    expect(r.status).toBe(400);
  });

  it('keeps a custom name when the device comes back with a default one', async () => {
    const acc = await newAccount(base);
    const id = await newDevice(base, acc, 'Studio PC');
    const device = (await server.store.devices.get(id))!;
    const again = await call(base, 'POST', '/devices/register',
      { deviceId: id, publicKey: device.publicKey, name: 'My Computer', platform: 'linux', nameIsDefault: true }, acc.token);
    expect(again.body.name).toBe('Studio PC');
  });

  it('refuses to register, list pairings of or delete a device of another account', async () => {
    const owner = await newAccount(base);
    const other = await newAccount(base);
    const id = await newDevice(base, owner);
    const device = (await server.store.devices.get(id))!;
    const steal = await call(base, 'POST', '/devices/register',
      { deviceId: id, publicKey: device.publicKey, name: 'mine', platform: 'linux', nameIsDefault: false }, other.token);
    expect(steal.status).toBe(409);
    expect((await call(base, 'GET', `/pairings?deviceId=${id}`, undefined, other.token)).status).toBe(403);
    expect((await call(base, 'DELETE', `/devices/${id}`, undefined, other.token)).status).toBe(403);
    expect((await call(base, 'GET', '/devices', undefined, other.token)).body.devices).toEqual([]);
    expect(await server.store.devices.get(id)).toBeDefined();
  });
});

describe('pairings and folders', () => {
  it('walks a pairing and a folder through their states with the records the page reads', async () => {
    const acc = await newAccount(base);
    const a = await newDevice(base, acc, 'Alpha');
    const b = await newDevice(base, acc, 'Beta');
    const sb = connect(base, acc.token, b);
    const sa = connect(base, acc.token, a);
    await Promise.all([connected(sa), connected(sb)]);

    const request = once<{ fromName: string }>(sb, 'pair_request');
    await call(base, 'POST', '/pairings/request', { fromDeviceId: a, toDeviceId: b }, acc.token);
    expect((await request).fromName).toBe('Alpha');

    const fromB = await call(base, 'GET', `/pairings?deviceId=${b}`, undefined, acc.token);
    const pending = fromB.body.pairings[0];
    expect(pending).toMatchObject({ status: 'pending', requestedByMe: false, myDevice: b, peer: { id: a, name: 'Alpha', platform: 'linux', online: true }, folders: [] });

    const accepted = once(sa, 'pair_accepted');
    expect((await call(base, 'POST', `/pairings/${pending.pairingId}/accept`, {}, acc.token)).status).toBe(200);
    await accepted;

    const folderRequest = once<{ proposerName: string }>(sb, 'folder_request');
    await call(base, 'POST', `/pairings/${pending.pairingId}/folders`, { proposerDevice: a, label: 'Photos', localPath: '/home/a/Photos' }, acc.token);
    expect((await folderRequest).proposerName).toBe('Alpha');
    let folder = (await call(base, 'GET', `/pairings?deviceId=${b}`, undefined, acc.token)).body.pairings[0].folders[0];
    expect(folder).toMatchObject({ label: 'Photos', status: 'pending', proposerDevice: a, amProposer: false, acceptedAt: null, myLocal: null, peerHasLocal: true });

    // The proposer cannot accept its own folder.
    expect((await call(base, 'POST', `/folders/${folder.id}/accept`, { deviceId: a, localPath: '/x' }, acc.token)).status).toBe(403);
    const folderAccepted = once(sa, 'folder_accepted');
    await call(base, 'POST', `/folders/${folder.id}/accept`, { deviceId: b, localPath: '' }, acc.token);
    await folderAccepted;
    await call(base, 'PUT', `/folders/${folder.id}/locals`,
      { deviceId: b, localPath: '/home/b/Photos', mode: 'receive_only', autoDeleteSeconds: 3600, trashRetentionDays: null }, acc.token);
    folder = (await call(base, 'GET', `/pairings?deviceId=${b}`, undefined, acc.token)).body.pairings[0].folders[0];
    expect(folder.status).toBe('accepted');
    expect(typeof folder.acceptedAt).toBe('string');
    expect(folder.myLocal).toEqual({ localPath: '/home/b/Photos', mode: 'receive_only', autoDeleteSeconds: 3600, trashRetentionDays: null });

    expect((await call(base, 'PUT', `/folders/${folder.id}/locals`, { deviceId: b, localPath: '/p', mode: 'both' }, acc.token)).status).toBe(400);

    const revoked = once(sa, 'folder_revoked');
    await call(base, 'DELETE', `/folders/${folder.id}`, { deviceId: b }, acc.token);
    await revoked;

    const revoke = once(sb, 'revoke');
    await call(base, 'POST', `/pairings/${pending.pairingId}/unpair`, { deviceId: a }, acc.token);
    await revoke;
    const unpaired = (await call(base, 'GET', `/pairings?deviceId=${a}`, undefined, acc.token)).body.pairings[0];
    expect(unpaired).toMatchObject({ status: 'unpaired', requestedByMe: true });
    sa.close();
    sb.close();
  });

  it('refuses actions naming a device of another account', async () => {
    const mine = await newAccount(base);
    const theirs = await newAccount(base);
    const a = await newDevice(base, mine);
    const b = await newDevice(base, mine);
    const x = await newDevice(base, theirs);
    const pairingId = await pairDevices(base, mine, a, b);
    const cases: Array<[string, string, unknown]> = [
      ['POST', '/pairings/request', { fromDeviceId: a, toDeviceId: x }],
      ['POST', `/pairings/${pairingId}/unpair`, { deviceId: a }],
      ['POST', `/pairings/${pairingId}/folders`, { proposerDevice: a, label: 'L', localPath: '' }],
      ['POST', '/remote-sessions', { controllerDeviceId: a, hostDeviceId: b }],
      ['GET', `/remote-trust/${a}`, undefined],
    ];
    for (const [method, path, body] of cases) {
      expect((await call(base, method, path, body, theirs.token)).status, `${method} ${path}`).toBe(403);
    }
    expect((await call(base, 'POST', `/pairings/${pairingId}/accept`, {}, theirs.token)).status).toBe(403);
  });
});

describe('remote control records', () => {
  it('lets only the host account write trust, and answers the flags the host set', async () => {
    const host = await newAccount(base);
    const ctl = await newAccount(base);
    const h = await newDevice(base, host, 'Host');
    const c = await newDevice(base, ctl, 'Controller');
    await call(base, 'POST', '/pairings/request', { fromDeviceId: c, toDeviceId: h }, ctl.token);
    const pairingId = (await call(base, 'GET', `/pairings?deviceId=${h}`, undefined, host.token)).body.pairings[0].pairingId;
    await call(base, 'POST', `/pairings/${pairingId}/accept`, {}, host.token);

    const record = { hostDeviceId: h, controllerDeviceId: c, allowUnattended: true, viewOnly: false, autoEntireScreen: true };
    expect((await call(base, 'PUT', '/remote-trust', record, ctl.token)).status).toBe(403);
    expect((await call(base, 'GET', `/remote-trust/${h}/${c}`, undefined, ctl.token)).status).toBe(403);
    expect((await call(base, 'PUT', '/remote-trust', record, host.token)).status).toBe(200);
    expect((await call(base, 'GET', `/remote-trust/${encodeURIComponent(h)}`, undefined, host.token)).body.trusts).toEqual([
      { controllerDeviceId: c, allowUnattended: true, viewOnly: false, autoEntireScreen: true },
    ]);
    expect((await call(base, 'GET', `/remote-trust/${h}/${c}`, undefined, host.token)).body)
      .toEqual({ allowUnattended: true, viewOnly: false, autoEntireScreen: true });

    const started = await call(base, 'POST', '/remote-sessions', { controllerDeviceId: c, hostDeviceId: h }, ctl.token);
    expect(started.body.sessionId).toBeDefined();
    expect((await call(base, 'PATCH', `/remote-sessions/${started.body.sessionId}`, { status: 'ended' }, ctl.token)).status).toBe(200);
    expect((await server.store.sessions.get(started.body.sessionId))!.status).toBe('ended');
  });
});

describe('signaling', () => {
  it('relays only between accepted pairs, with the sender set by the server', async () => {
    const acc = await newAccount(base);
    const a = await newDevice(base, acc);
    const b = await newDevice(base, acc);
    const c = await newDevice(base, acc);
    const sa = connect(base, acc.token, a);
    const sb = connect(base, acc.token, b);
    const sc = connect(base, acc.token, c);
    await Promise.all([connected(sa), connected(sb), connected(sc)]);
    const seen: Record<string, unknown[]> = { a: [], b: [], c: [] };
    sa.on('signal', (m) => seen.a.push(m));
    sb.on('signal', (m) => seen.b.push(m));
    sc.on('signal', (m) => seen.c.push(m));

    // Pending pairing a->c is not enough.
    await call(base, 'POST', '/pairings/request', { fromDeviceId: a, toDeviceId: c }, acc.token);
    sa.emit('signal', { toDeviceId: c, signal: { type: 'offer', offer: 1 } });
    sa.emit('signal', { toDeviceId: b, signal: { type: 'offer', offer: 2 } });
    await settle();
    expect(seen.c).toEqual([]);
    expect(seen.b).toEqual([]);

    await pairDevices(base, acc, a, b);
    const big = 'x'.repeat(3 * 1024 * 1024);
    sa.emit('signal', { toDeviceId: b, fromDeviceId: c, signal: { type: 'image_share', data: big } });
    const got = await once<{ fromDeviceId: string; signal: { data: string } }>(sb, 'signal', 5000);
    expect(got.fromDeviceId).toBe(a);
    expect(got.signal.data.length).toBe(big.length);
    expect(seen.a).toEqual([]);
    [sa, sb, sc].forEach((s) => s.close());
  });

  it('carries the largest single image signal a page sends', async () => {
    // A page sends one image signal up to 2,000,000 Base64 characters with a
    // caption of up to 500,000 characters; a control character takes six bytes
    // once written as JSON, so this is the longest such message can get.
    const acc = await newAccount(base);
    const a = await newDevice(base, acc);
    const b = await newDevice(base, acc);
    await pairDevices(base, acc, a, b);
    const sa = connect(base, acc.token, a);
    const sb = connect(base, acc.token, b);
    await Promise.all([connected(sa), connected(sb)]);
    const signal = {
      type: 'image_share',
      mime: 'image/png',
      caption: '\u0001'.repeat(500_000),
      width: 100_000,
      height: 100_000,
      sizeBytes: 1_500_000,
      data: 'A'.repeat(2_000_000),
      fromName: '\u0001'.repeat(200),
    };
    const frameBytes = Buffer.byteLength(`42${JSON.stringify(['signal', { toDeviceId: b, signal }])}`);
    expect(frameBytes).toBeGreaterThan(5_000_000);
    expect(frameBytes).toBeLessThan(MAX_MESSAGE_BYTES);
    sa.emit('signal', { toDeviceId: b, signal });
    const got = await once<{ signal: typeof signal }>(sb, 'signal', 10_000);
    expect(got.signal.caption.length).toBe(500_000);
    expect(got.signal.data.length).toBe(2_000_000);
    [sa, sb].forEach((s) => s.close());
  });

  it('refuses a handshake with a bad token or a device of another account', async () => {
    const acc = await newAccount(base);
    const other = await newAccount(base);
    const a = await newDevice(base, acc);
    for (const [token, device] of [['bad', a], [other.token, a]]) {
      const s = connect(base, token, device);
      await expect(connected(s)).rejects.toThrow('unauthorized');
      s.close();
    }
  });

  it('sends presence to accepted peers and a snapshot on connect, and relays renames', async () => {
    const acc = await newAccount(base);
    const a = await newDevice(base, acc);
    const b = await newDevice(base, acc);
    await pairDevices(base, acc, a, b);
    const sa = connect(base, acc.token, a);
    const snapshotA = once<Array<{ deviceId: string; online: boolean }>>(sa, 'presence_snapshot');
    await connected(sa);
    expect(await snapshotA).toEqual([{ deviceId: b, online: false }]);

    const online = once(sa, 'presence');
    const sb = connect(base, acc.token, b);
    const snapshotB = once(sb, 'presence_snapshot');
    await connected(sb);
    expect(await online).toEqual({ deviceId: b, online: true });
    expect(await snapshotB).toEqual([{ deviceId: a, online: true }]);

    const renamed = once(sa, 'device_renamed');
    sb.emit('device_rename', { name: '  Laptop  ' });
    expect(await renamed).toEqual({ deviceId: b, name: 'Laptop' });

    const offline = once(sa, 'presence');
    sb.close();
    expect(await offline).toEqual({ deviceId: b, online: false });
    sa.close();
  });
});

describe('public information', () => {
  it('answers health, about and the release check with its version comparison', async () => {
    expect((await call(base, 'GET', '/health')).body).toEqual({ ok: true, db: true });
    await call(base, 'POST', '/__test/config', {
      aboutRevision: 7,
      releases: { linux: { version: '1.0.10', downloadUrl: '/dl/nuvok.deb', fileName: 'nuvok.deb', fileSize: 10, minimumVersion: '1.0.0' } },
    });
    expect((await call(base, 'GET', '/about/revision')).body).toEqual({ revision: 7 });
    expect((await call(base, 'GET', '/about')).body).toMatchObject({ appName: 'Nu-Vok', revision: 7 });
    const check = (current: string) => call(base, 'GET', `/releases/check?platform=linux&channel=stable&current=${current}`).then((r) => r.body);
    expect(await check('1.0.3')).toMatchObject({ updateAvailable: true, current: '1.0.3', mandatory: false, latest: { version: '1.0.10' } });
    expect(await check('1.0.10')).toEqual({ updateAvailable: false, current: '1.0.10' });
    expect(await check('0.9.9')).toMatchObject({ mandatory: true });
    expect((await call(base, 'GET', '/releases/check?platform=windows&channel=stable&current=1.0.3')).body.updateAvailable).toBe(false);
  });

  it('offers a release whose package it serves with the announced size and digest', async () => {
    const { createHash } = await import('node:crypto');
    const offered = await call(base, 'POST', '/__test/config', { offerUpdate: { version: '2.0.0', mandatory: true }, updatePaceMs: 0 });
    const check = await call(base, 'GET', '/releases/check?platform=linux&channel=stable&current=1.0.3');
    const { version, sha256: offeredDigest, fileSize: offeredSize } = offered.body.release;
    expect(check.body).toMatchObject({ updateAvailable: true, mandatory: true, latest: { version, sha256: offeredDigest, fileSize: offeredSize } });
    const { downloadUrl, fileSize, sha256 } = check.body.latest;
    expect(downloadUrl).toBe('/updates/nuvok-update-check_2.0.0_all.deb');
    const res = await fetch(base + downloadUrl);
    expect(res.headers.get('content-length')).toBe(String(fileSize));
    const bytes = Buffer.from(await res.arrayBuffer());
    expect(bytes.length).toBe(fileSize);
    expect(createHash('sha256').update(bytes).digest('hex')).toBe(sha256);
    expect(bytes.toString('utf8', 0, 8)).toBe('!<arch>\n');
    // A package of its own, never the program's.
    const { execFileSync } = await import('node:child_process');
    const fs = await import('node:fs');
    const os = await import('node:os');
    const file = `${fs.mkdtempSync(`${os.tmpdir()}/nuvok-offer-`)}/offered.deb`;
    fs.writeFileSync(file, bytes);
    expect(execFileSync('dpkg-deb', ['--field', file, 'Package', 'Version'], { encoding: 'utf8' })).toBe('Package: nuvok-update-check\nVersion: 2.0.0\n');
    expect(execFileSync('dpkg-deb', ['--contents', file], { encoding: 'utf8' })).not.toMatch(/usr\/bin/);
    fs.rmSync(file);
    expect((await fetch(`${base}/updates/nope.deb`)).status).toBe(404);

    await call(base, 'POST', '/__test/config', { offerUpdate: { version: '2.0.1', withoutDigest: true } });
    const bare = await call(base, 'GET', '/releases/check?platform=linux&channel=stable&current=1.0.3');
    expect(bare.body.latest.version).toBe('2.0.1');
    expect(bare.body.latest).not.toHaveProperty('sha256');
  });

  it('answers CORS for the app origin and loopback pages only', async () => {
    const ask = (origin: string) => fetch(`${base}/devices`, { method: 'OPTIONS', headers: { Origin: origin } });
    expect((await ask('nuvok://localhost')).headers.get('access-control-allow-origin')).toBe('nuvok://localhost');
    expect((await ask('http://127.0.0.1:5173')).headers.get('access-control-allow-headers')).toContain('Authorization');
    expect((await ask('https://evil.example')).headers.get('access-control-allow-origin')).toBeNull();
  });
});

describe('test controls', () => {
  it('fails and delays a route as told, then serves it normally', async () => {
    await call(base, 'POST', '/__test/fail', { path: '/health', status: 502, raw: '<html>bad gateway</html>', times: 1 });
    const failed = await fetch(`${base}/health`);
    expect(failed.status).toBe(502);
    expect(await failed.text()).toContain('bad gateway');
    expect((await call(base, 'GET', '/health')).status).toBe(200);

    await call(base, 'POST', '/__test/delay', { path: '/about*', ms: 150, times: 1 });
    const started = Date.now();
    await call(base, 'GET', '/about/revision');
    expect(Date.now() - started).toBeGreaterThanOrEqual(140);
  });

  it('exist only when the server starts with them', async () => {
    const plain = await startCoordinationServer({ port: 0 });
    try {
      expect((await call(plain.url, 'POST', '/__test/reset', {})).status).toBe(404);
    } finally {
      await plain.close();
    }
  });
});
