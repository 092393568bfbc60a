import { describe, expect, it } from 'vitest';
import { call, newAccount, newDevice, pairDevices, serverForFile } from './helpers';

const srv = serverForFile();

describe('folder agreements', () => {
  it('refuse accepting, declining and local settings while their pairing is not accepted', async () => {
    const acc = await newAccount(srv.base);
    const [a, b] = [await newDevice(srv.base, acc, 'A'), await newDevice(srv.base, acc, 'B')];
    const pairingId = await pairDevices(srv.base, acc, a, b);
    await call(srv.base, 'POST', `/pairings/${pairingId}/unpair`, { deviceId: a }, acc.token);
    // A proposal of that pairing as an earlier server left it behind at unpairing.
    const local = { localPath: '/a', mode: 'send_receive', autoDeleteSeconds: null, trashRetentionDays: null };
    const left = await srv.server.store.folders.add({
      pairingId, label: 'Old', proposerDevice: a, status: 'pending', createdAt: new Date().toISOString(), acceptedAt: null, locals: { [a]: local },
    });
    const refused = { status: 409, body: { error: 'Pairing is not accepted' } };
    const tries: Array<[string, string, unknown]> = [
      ['POST', `/folders/${left.id}/accept`, { deviceId: b, localPath: '/b' }],
      ['PUT', `/folders/${left.id}/locals`, { ...local, deviceId: a, mode: 'receive_only' }],
      ['POST', `/folders/${left.id}/decline`, { deviceId: b }],
    ];
    // Asked again but not yet agreed is not accepted either.
    for (const stage of ['unpaired', 'pending']) {
      for (const [method, path, body] of tries) expect(await call(srv.base, method, path, body, acc.token), `${stage}: ${method} ${path}`).toMatchObject(refused);
      await call(srv.base, 'POST', '/pairings/request', { fromDeviceId: a, toDeviceId: b }, acc.token);
    }
    expect(await srv.server.store.folders.get(left.id)).toEqual(left);
  });
});
