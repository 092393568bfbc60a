import { describe, expect, it } from 'vitest';
import { call, connect, connected, from, limitedServers, newAccount, newDevice, once, pairDevices, serverForFile } from './helpers';

const srv = serverForFile();
const { start } = limitedServers();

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
    expect(pending).toMatchObject({ status: 'pending', requestedByMe: false, myDevice: b, peer: { id: a, name: 'Alpha', platform: 'linux', online: true }, folders: [] });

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
