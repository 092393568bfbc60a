import { describe, expect, it } from 'vitest';
import { MAX_MESSAGE_BYTES } from '../src/realtime.mjs';
import { call, connect, connected, newAccount, newDevice, once, pairDevices, serverForFile, settle } from './helpers';

const srv = serverForFile();

describe('signaling', () => {
  it('relays only between accepted pairs, with the sender set by the server', async () => {
    const acc = await newAccount(srv.base);
    const a = await newDevice(srv.base, acc);
    const b = await newDevice(srv.base, acc);
    const c = await newDevice(srv.base, acc);
    const sa = connect(srv.base, acc.token, a);
    const sb = connect(srv.base, acc.token, b);
    const sc = connect(srv.base, acc.token, c);
    await Promise.all([connected(sa), connected(sb), connected(sc)]);
    const seen: Record<string, unknown[]> = { a: [], b: [], c: [] };
    sa.on('signal', (m) => seen.a.push(m));
    sb.on('signal', (m) => seen.b.push(m));
    sc.on('signal', (m) => seen.c.push(m));

    // Pending pairing a->c is not enough.
    await call(srv.base, 'POST', '/pairings/request', { fromDeviceId: a, toDeviceId: c }, acc.token);
    sa.emit('signal', { toDeviceId: c, signal: { type: 'offer', offer: 1 } });
    sa.emit('signal', { toDeviceId: b, signal: { type: 'offer', offer: 2 } });
    await settle();
    expect(seen.c).toEqual([]);
    expect(seen.b).toEqual([]);

    await pairDevices(srv.base, acc, a, b);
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
    const acc = await newAccount(srv.base);
    const a = await newDevice(srv.base, acc);
    const b = await newDevice(srv.base, acc);
    await pairDevices(srv.base, acc, a, b);
    const sa = connect(srv.base, acc.token, a);
    const sb = connect(srv.base, acc.token, b);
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
    const acc = await newAccount(srv.base);
    const other = await newAccount(srv.base);
    const a = await newDevice(srv.base, acc);
    for (const [token, device] of [['bad', a], [other.token, a]]) {
      const s = connect(srv.base, token, device);
      await expect(connected(s)).rejects.toThrow('unauthorized');
      s.close();
    }
  });

  it('sends presence to accepted peers and a snapshot on connect, and relays renames', async () => {
    const acc = await newAccount(srv.base);
    const a = await newDevice(srv.base, acc);
    const b = await newDevice(srv.base, acc);
    await pairDevices(srv.base, acc, a, b);
    const sa = connect(srv.base, acc.token, a);
    const snapshotA = once<Array<{ deviceId: string; online: boolean }>>(sa, 'presence_snapshot');
    await connected(sa);
    expect(await snapshotA).toEqual([{ deviceId: b, online: false }]);

    const online = once(sa, 'presence');
    const sb = connect(srv.base, acc.token, b);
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
