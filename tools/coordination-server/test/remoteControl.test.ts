import { describe, expect, it } from 'vitest';
import { call, newAccount, newDevice, serverForFile } from './helpers';

const srv = serverForFile();

describe('remote control records', () => {
  it('lets only the host account write trust, and answers the flags the host set', async () => {
    const host = await newAccount(srv.base);
    const ctl = await newAccount(srv.base);
    const h = await newDevice(srv.base, host, 'Host');
    const c = await newDevice(srv.base, ctl, 'Controller');
    await call(srv.base, 'POST', '/pairings/request', { fromDeviceId: c, toDeviceId: h }, ctl.token);
    const pairingId = (await call(srv.base, 'GET', `/pairings?deviceId=${h}`, undefined, host.token)).body.pairings[0].pairingId;
    await call(srv.base, 'POST', `/pairings/${pairingId}/accept`, {}, host.token);

    const record = { hostDeviceId: h, controllerDeviceId: c, allowUnattended: true, viewOnly: false, autoEntireScreen: true };
    expect((await call(srv.base, 'PUT', '/remote-trust', record, ctl.token)).status).toBe(403);
    expect((await call(srv.base, 'GET', `/remote-trust/${h}/${c}`, undefined, ctl.token)).status).toBe(403);
    expect((await call(srv.base, 'PUT', '/remote-trust', record, host.token)).status).toBe(200);
    expect((await call(srv.base, 'GET', `/remote-trust/${encodeURIComponent(h)}`, undefined, host.token)).body.trusts).toEqual([
      { controllerDeviceId: c, allowUnattended: true, viewOnly: false, autoEntireScreen: true },
    ]);
    expect((await call(srv.base, 'GET', `/remote-trust/${h}/${c}`, undefined, host.token)).body)
      .toEqual({ allowUnattended: true, viewOnly: false, autoEntireScreen: true });

    const started = await call(srv.base, 'POST', '/remote-sessions', { controllerDeviceId: c, hostDeviceId: h }, ctl.token);
    expect(started.body.sessionId).toBeDefined();
    expect((await call(srv.base, 'PATCH', `/remote-sessions/${started.body.sessionId}`, { status: 'ended' }, ctl.token)).status).toBe(200);
    expect((await srv.server.store.sessions.get(started.body.sessionId))!.status).toBe('ended');
  });
});
