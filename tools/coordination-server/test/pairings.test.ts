import { describe, expect, it } from 'vitest';
import type { Socket } from 'socket.io-client';
import { createStore } from '../src/store.mjs';
import { type Account, call, connect, connected, from, LIMITED, newAccount, newDevice, once, pairDevices, serverForFile, serversPerTest, settle } from './helpers';

const srv = serverForFile();
const { start } = serversPerTest(LIMITED);
const plain = serversPerTest();

const trust = (hostDeviceId: string, controllerDeviceId: string) =>
  ({ hostDeviceId, controllerDeviceId, allowUnattended: true, viewOnly: false, autoEntireScreen: false });

/** An accepted folder of the pairing, proposed by `proposer` and accepted by `accepter`. */
async function sharedFolder(url: string, acc: Account, pairingId: number, proposer: string, accepter: string, label: string) {
  const { body } = await call(url, 'POST', `/pairings/${pairingId}/folders`, { proposerDevice: proposer, label, localPath: `/${label}` }, acc.token);
  await call(url, 'POST', `/folders/${body.folderId}/accept`, { deviceId: accepter, localPath: `/${label}-2` }, acc.token);
  return body.folderId as number;
}

/** Collects the online states and renames a socket hears. */
function news(socket: Socket) {
  const events: Array<[string, unknown]> = [];
  socket.onAny((event, payload) => {
    if (event === 'presence' || event === 'device_renamed') events.push([event, payload]);
  });
  return events;
}

describe('pairings and folders', () => {
  it('walks a pairing and a folder through their states with the records the page reads', async () => {
    const acc = await newAccount(srv.base);
    const a = await newDevice(srv.base, acc, 'Alpha');
    const b = await newDevice(srv.base, acc, 'Beta');
    const sb = connect(srv.base, acc.token, b);
    const sa = connect(srv.base, acc.token, a);
    await Promise.all([connected(sa), connected(sb)]);

    const request = once<{ fromName: string }>(sb, 'pair_request');
    await call(srv.base, 'POST', '/pairings/request', { fromDeviceId: a, toDeviceId: b }, acc.token);
    expect((await request).fromName).toBe('Alpha');

    const fromB = await call(srv.base, 'GET', `/pairings?deviceId=${b}`, undefined, acc.token);
    const pending = fromB.body.pairings[0];
    // Online state is for accepted pairs only.
    expect(pending).toMatchObject({ status: 'pending', requestedByMe: false, myDevice: b, peer: { id: a, name: 'Alpha', platform: 'linux', online: false }, folders: [] });

    const accepted = once(sa, 'pair_accepted');
    expect((await call(srv.base, 'POST', `/pairings/${pending.pairingId}/accept`, {}, acc.token)).status).toBe(200);
    await accepted;

    const folderRequest = once<{ proposerName: string }>(sb, 'folder_request');
    await call(srv.base, 'POST', `/pairings/${pending.pairingId}/folders`, { proposerDevice: a, label: 'Photos', localPath: '/home/a/Photos' }, acc.token);
    expect((await folderRequest).proposerName).toBe('Alpha');
    let folder = (await call(srv.base, 'GET', `/pairings?deviceId=${b}`, undefined, acc.token)).body.pairings[0].folders[0];
    expect(folder).toMatchObject({ label: 'Photos', status: 'pending', proposerDevice: a, amProposer: false, acceptedAt: null, myLocal: null, peerHasLocal: true });

    // The proposer cannot accept its own folder.
    expect((await call(srv.base, 'POST', `/folders/${folder.id}/accept`, { deviceId: a, localPath: '/x' }, acc.token)).status).toBe(403);
    const folderAccepted = once(sa, 'folder_accepted');
    await call(srv.base, 'POST', `/folders/${folder.id}/accept`, { deviceId: b, localPath: '' }, acc.token);
    await folderAccepted;
    await call(srv.base, 'PUT', `/folders/${folder.id}/locals`,
      { deviceId: b, localPath: '/home/b/Photos', mode: 'receive_only', autoDeleteSeconds: 3600, trashRetentionDays: null }, acc.token);
    folder = (await call(srv.base, 'GET', `/pairings?deviceId=${b}`, undefined, acc.token)).body.pairings[0].folders[0];
    expect(folder.status).toBe('accepted');
    expect(typeof folder.acceptedAt).toBe('string');
    expect(folder.myLocal).toEqual({ localPath: '/home/b/Photos', mode: 'receive_only', autoDeleteSeconds: 3600, trashRetentionDays: null });

    expect((await call(srv.base, 'PUT', `/folders/${folder.id}/locals`, { deviceId: b, localPath: '/p', mode: 'both' }, acc.token)).status).toBe(400);

    const revoked = once(sa, 'folder_revoked');
    await call(srv.base, 'DELETE', `/folders/${folder.id}`, { deviceId: b }, acc.token);
    await revoked;

    const revoke = once(sb, 'revoke');
    await call(srv.base, 'POST', `/pairings/${pending.pairingId}/unpair`, { deviceId: a }, acc.token);
    await revoke;
    const unpaired = (await call(srv.base, 'GET', `/pairings?deviceId=${a}`, undefined, acc.token)).body.pairings[0];
    expect(unpaired).toMatchObject({ status: 'unpaired', requestedByMe: true });
    sa.close();
    sb.close();
  });

  it('refuses actions naming a device of another account', async () => {
    const mine = await newAccount(srv.base);
    const theirs = await newAccount(srv.base);
    const a = await newDevice(srv.base, mine);
    const b = await newDevice(srv.base, mine);
    const x = await newDevice(srv.base, theirs);
    const pairingId = await pairDevices(srv.base, mine, a, b);
    const cases: Array<[string, string, unknown]> = [
      ['POST', '/pairings/request', { fromDeviceId: a, toDeviceId: x }],
      ['POST', `/pairings/${pairingId}/unpair`, { deviceId: a }],
      ['POST', `/pairings/${pairingId}/folders`, { proposerDevice: a, label: 'L', localPath: '' }],
      ['POST', '/remote-sessions', { controllerDeviceId: a, hostDeviceId: b }],
      ['GET', `/remote-trust/${a}`, undefined],
    ];
    for (const [method, path, body] of cases) {
      expect((await call(srv.base, method, path, body, theirs.token)).status, `${method} ${path}`).toBe(403);
    }
    expect((await call(srv.base, 'POST', `/pairings/${pairingId}/accept`, {}, theirs.token)).status).toBe(403);
  });
});

describe('pairing-code attempts', () => {
  it('hold a burst of 60 codes that name no device to the limit’s answers, even when the store answers slowly', async () => {
    const store = createStore();
    const get = store.devices.get;
    store.devices.get = async (id: string) => {
      await settle(20);
      return get(id);
    };
    const { url } = await start({ store });
    const acc = await newAccount(url);
    const mine = await newDevice(url, acc, 'Mine');
    const answers = await Promise.all(Array.from({ length: 60 }, (_, i) =>
      from('10.1.1.1', url, 'POST', '/pairings/request', { fromDeviceId: mine, toDeviceId: `${'C'.repeat(50)}${String(i).padStart(2, '0')}` }, acc.token)));
    expect(answers.filter((a) => a.status !== 429).length).toBeLessThanOrEqual(4);
  });

  it('stops an account typing codes that name no device, per account and per address', async () => {
    const { url } = await start();
    const acc = await newAccount(url);
    const mine = await newDevice(url, acc, 'Mine');
    const real = await newDevice(url, await newAccount(url), 'Theirs');
    const guess = (address: string, to: string, account = acc, fromDevice = mine) =>
      from(address, url, 'POST', '/pairings/request', { fromDeviceId: fromDevice, toDeviceId: to }, account.token);
    expect((await guess('10.1.0.1', real)).status).toBe(200);
    for (let i = 0; i < 4; i++) expect((await guess('10.1.0.1', `${'A'.repeat(51)}${i}`)).status).toBe(404);
    expect((await guess('10.1.0.2', real)).status).toBe(429);

    // A second account from the same address has two guesses left before the address is stopped.
    const second = await newAccount(url);
    const secondDevice = await newDevice(url, second, 'Second');
    for (let i = 0; i < 2; i++) expect((await guess('10.1.0.1', `${'B'.repeat(51)}${i}`, second, secondDevice)).status).toBe(404);
    expect((await guess('10.1.0.1', real, second, secondDevice)).status).toBe(429);
    expect((await guess('10.1.0.3', real, second, secondDevice)).status).toBe(200);
  });
});

describe.each(['memory', 'sqlite'] as const)('unpairing, with the %s store', (kind) => {
  it('ends the trust, folders and remote sessions of that pairing only, and pairing again starts from nothing', async () => {
    const server = await plain.start(kind === 'sqlite' ? { dataDir: plain.dataDir() } : {});
    const { url } = server;
    const acc = await newAccount(url);
    const [a, b, c] = [await newDevice(url, acc, 'A'), await newDevice(url, acc, 'B'), await newDevice(url, acc, 'C')];
    const pairingId = await pairDevices(url, acc, a, b);
    const otherPairing = await pairDevices(url, acc, b, c);
    await sharedFolder(url, acc, pairingId, a, b, 'Photos');
    const pending = (await call(url, 'POST', `/pairings/${pairingId}/folders`, { proposerDevice: b, label: 'Music', localPath: '/m' }, acc.token)).body.folderId;
    await sharedFolder(url, acc, otherPairing, b, c, 'Work');
    for (const [host, controller] of [[b, a], [a, b], [b, c]]) expect((await call(url, 'PUT', '/remote-trust', trust(host, controller), acc.token)).status).toBe(200);
    const session = (await call(url, 'POST', '/remote-sessions', { controllerDeviceId: a, hostDeviceId: b }, acc.token)).body.sessionId;
    const sb = connect(url, acc.token, b);
    await connected(sb);

    const revoke = once(sb, 'revoke');
    expect((await call(url, 'POST', `/pairings/${pairingId}/unpair`, { deviceId: a }, acc.token)).status).toBe(200);
    expect(await revoke).toEqual({ pairingId, deviceId: a });
    sb.close();

    const pairingsOf = async (viewer: string) => (await call(url, 'GET', `/pairings?deviceId=${viewer}`, undefined, acc.token)).body.pairings;
    expect(await pairingsOf(a)).toMatchObject([{ pairingId, status: 'unpaired', folders: [] }]);
    expect((await call(url, 'POST', `/folders/${pending}/accept`, { deviceId: a, localPath: '/m' }, acc.token)).status).toBe(404);
    expect((await call(url, 'GET', `/remote-trust/${a}`, undefined, acc.token)).body.trusts).toEqual([]);
    expect((await call(url, 'GET', `/remote-trust/${b}`, undefined, acc.token)).body.trusts).toEqual([
      { controllerDeviceId: c, allowUnattended: true, viewOnly: false, autoEntireScreen: false },
    ]);
    expect(await server.store.sessions.get(session)).toMatchObject({ status: 'ended', endedAt: expect.any(String) });

    // B asks A again and A agrees: unattended access and folders wait for new consent.
    await call(url, 'POST', '/pairings/request', { fromDeviceId: b, toDeviceId: a }, acc.token);
    expect((await call(url, 'POST', `/pairings/${pairingId}/accept`, {}, acc.token)).status).toBe(200);
    expect((await pairingsOf(a))).toMatchObject([{ pairingId, status: 'accepted', folders: [] }]);
    for (const [host, controller] of [[b, a], [a, b]]) {
      expect((await call(url, 'GET', `/remote-trust/${host}/${controller}`, undefined, acc.token)).body)
        .toEqual({ allowUnattended: false, viewOnly: false, autoEntireScreen: true });
    }
    const withC = (await pairingsOf(c))[0];
    expect(withC.folders).toMatchObject([{ label: 'Work', status: 'accepted' }]);
    expect((await call(url, 'GET', `/remote-trust/${b}/${c}`, undefined, acc.token)).body.allowUnattended).toBe(true);
  });
});

describe('online state and renames', () => {
  it('go only to accepted pairs: not while asked, nor once declined or unpaired', async () => {
    const { url } = await plain.start();
    const acc = await newAccount(url);
    const [a, b, c] = [await newDevice(url, acc, 'A'), await newDevice(url, acc, 'B'), await newDevice(url, acc, 'C')];
    const [sa, sb, sc] = [connect(url, acc.token, a), connect(url, acc.token, b), connect(url, acc.token, c)];
    await Promise.all([connected(sa), connected(sb), connected(sc)]);
    const onA = news(sa);
    const peerOnline = async (viewer: string) => (await call(url, 'GET', `/pairings?deviceId=${viewer}`, undefined, acc.token)).body.pairings
      .map((p: { peer: { id: string; online: boolean } }) => [p.peer.id, p.peer.online]);

    const asked = (await call(url, 'POST', '/pairings/request', { fromDeviceId: a, toDeviceId: b }, acc.token)).body.pairingId;
    const refused = (await call(url, 'POST', '/pairings/request', { fromDeviceId: c, toDeviceId: a }, acc.token)).body.pairingId;
    await call(url, 'POST', `/pairings/${refused}/decline`, {}, acc.token);
    expect(await peerOnline(a)).toEqual([[b, false]]);
    expect(await peerOnline(b)).toEqual([[a, false]]);
    sb.emit('device_rename', { name: 'B asked' });
    sc.emit('device_rename', { name: 'C declined' });
    await settle(200);
    expect(onA).toEqual([]);

    await call(url, 'POST', `/pairings/${asked}/accept`, {}, acc.token);
    expect(await peerOnline(a)).toEqual([[b, true]]);
    const renamed = once(sa, 'device_renamed');
    sb.emit('device_rename', { name: 'B paired' });
    expect(await renamed).toEqual({ deviceId: b, name: 'B paired' });

    await call(url, 'POST', `/pairings/${asked}/unpair`, { deviceId: b }, acc.token);
    await settle(100);
    onA.length = 0;
    sb.emit('device_rename', { name: 'B unpaired' });
    await settle(200);
    expect(onA).toEqual([]);
    expect(await peerOnline(a)).toEqual([[b, false]]);
    [sa, sb, sc].forEach((s) => s.close());
  });
});
