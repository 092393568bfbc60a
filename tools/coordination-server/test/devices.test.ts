import { describe, expect, it } from 'vitest';
import { call, newAccount, newDevice, serverForFile } from './helpers';

const srv = serverForFile();

describe('devices', () => {
  it('refuses a device id that does not come from its public key', async () => {
    const acc = await newAccount(srv.base);
    const r = await call(srv.base, 'POST', '/devices/register',
      { deviceId: 'A'.repeat(52), publicKey: 'ab'.repeat(32), name: 'x', platform: 'linux', nameIsDefault: true }, acc.token);
    expect(r.status).toBe(400);
  });

  it('keeps a custom name when the device comes back with a default one', async () => {
    const acc = await newAccount(srv.base);
    const id = await newDevice(srv.base, acc, 'Studio PC');
    const device = (await srv.server.store.devices.get(id))!;
    const again = await call(srv.base, 'POST', '/devices/register',
      { deviceId: id, publicKey: device.publicKey, name: 'My Computer', platform: 'linux', nameIsDefault: true }, acc.token);
    expect(again.body.name).toBe('Studio PC');
  });

  it('refuses to register, list pairings of or delete a device of another account', async () => {
    const owner = await newAccount(srv.base);
    const other = await newAccount(srv.base);
    const id = await newDevice(srv.base, owner);
    const device = (await srv.server.store.devices.get(id))!;
    const steal = await call(srv.base, 'POST', '/devices/register',
      { deviceId: id, publicKey: device.publicKey, name: 'mine', platform: 'linux', nameIsDefault: false }, other.token);
    expect(steal.status).toBe(409);
    expect((await call(srv.base, 'GET', `/pairings?deviceId=${id}`, undefined, other.token)).status).toBe(403);
    expect((await call(srv.base, 'DELETE', `/devices/${id}`, undefined, other.token)).status).toBe(403);
    expect((await call(srv.base, 'GET', '/devices', undefined, other.token)).body.devices).toEqual([]);
    expect(await srv.server.store.devices.get(id)).toBeDefined();
  });
});
