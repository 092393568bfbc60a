import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { io as realIo, type Socket } from 'socket.io-client';
import { createSignaling, signalingOptions, SERVER_EVENTS, type SignalingHandlers } from './signalingClient';
import { acceptedPair, registeredDevice, signedInApi, startLocalServer, until, type CoordinationServer } from './localServer.testkit';

// Shorter reconnection delays so reconnect tests finish quickly; the real
// values are checked on the options themselves.
const FAST = { reconnectionDelay: 30, reconnectionDelayMax: 60 };

let server: CoordinationServer;
const cleanups: Array<() => unknown> = [];

beforeEach(async () => {
  server = await startLocalServer();
});
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()!();
  await server.close();
});

function signaling(overrides = FAST) {
  const s = createSignaling({ baseUrl: () => `${server.url}/`, optionOverrides: overrides });
  cleanups.push(() => s.closeSignaling());
  return s;
}

function waitFor<T = unknown>(register: (resolve: (v: T) => void) => void) {
  return new Promise<T>((resolve) => register(resolve));
}

async function twoPairedDevices() {
  const { api, token } = await signedInApi(server.url);
  const a = await registeredDevice(api, 'Alpha');
  const b = await registeredDevice(api, 'Beta');
  await acceptedPair(api, a, b);
  return { api, token, a, b };
}

describe('connection options', () => {
  it('puts auth in the handshake, uses WebSocket only and reconnects without limit from 1.5 s up to 10 s', () => {
    expect(signalingOptions('tok', 'DEV')).toMatchObject({
      path: '/socket.io',
      auth: { token: 'tok', deviceId: 'DEV' },
      transports: ['websocket', 'polling'],
      tryAllTransports: false,
      reconnection: true,
      reconnectionAttempts: Infinity,
      reconnectionDelay: 1500,
      reconnectionDelayMax: 10000,
      randomizationFactor: 0.5,
      timeout: 20000,
    });
  });

  it('connects to the server origin (default namespace) with those options', () => {
    const factory = vi.fn(() => ({ on: vi.fn(), removeAllListeners: vi.fn(), disconnect: vi.fn() }) as unknown as Socket);
    const s = createSignaling({ io: factory, baseUrl: () => 'https://coord.example/api/' });
    s.connectSignaling('tok', 'DEV');
    expect(factory).toHaveBeenCalledWith('https://coord.example', signalingOptions('tok', 'DEV'));
  });
});

describe('against the local server', () => {
  it('authenticates the handshake and keeps one connection when connected twice', async () => {
    const { token, a } = await twoPairedDevices();
    const s = signaling();
    const first: SignalingHandlers = { onConnect: vi.fn(), onPresenceSnapshot: vi.fn() };
    s.connectSignaling(token, a, first);
    const second = waitFor<void>((resolve) => s.connectSignaling(token, a, { onConnect: resolve }));
    await second;
    await until(() => server.live.socketCount(a) === 1);
    expect(first.onConnect).not.toHaveBeenCalled();
    expect(first.onPresenceSnapshot).not.toHaveBeenCalled();
  });

  it('hands every server event to its hook', async () => {
    const { token, a } = await twoPairedDevices();
    const s = signaling();
    const calls: Array<[string, unknown]> = [];
    const handlers = Object.fromEntries(
      SERVER_EVENTS.map(([, hook]) => [hook, (payload: unknown) => calls.push([hook, payload])]),
    ) as SignalingHandlers;
    await waitFor<void>((resolve) => s.connectSignaling(token, a, { ...handlers, onConnect: () => resolve() }));
    const events = SERVER_EVENTS.filter(([e]) => e !== 'connect' && e !== 'disconnect');
    for (const [event] of events) {
      await fetch(`${server.url}/__test/emit`, { method: 'POST', body: JSON.stringify({ deviceId: a, event, payload: { event } }) });
    }
    const seen = (event: string, hook: string) => calls.some(([h, p]) => h === hook && (p as { event?: string })?.event === event);
    await until(() => events.every(([event, hook]) => seen(event, hook)));
    for (const [event, hook] of events) expect(calls).toContainEqual([hook, { event }]);
  });

  it('relays signals and renames between the paired devices, and drops sends after close', async () => {
    const { token, a, b } = await twoPairedDevices();
    const sa = signaling();
    const sb = signaling();
    const signals: unknown[] = [];
    const renamed = vi.fn();
    await waitFor<void>((r) => sa.connectSignaling(token, a, { onConnect: r, onDeviceRenamed: renamed }));
    await waitFor<void>((r) => sb.connectSignaling(token, b, { onConnect: r, onSignal: (m) => signals.push(m) }));
    sa.sendSignal(b, { type: 'offer', offer: { sdp: 'x' } });
    await until(() => signals.length === 1);
    expect(signals[0]).toEqual({ fromDeviceId: a, signal: { type: 'offer', offer: { sdp: 'x' } } });

    sb.sendDeviceRename('   ');
    sb.sendDeviceRename('  Laptop ');
    await until(() => renamed.mock.calls.length === 1);
    expect(renamed).toHaveBeenCalledWith({ deviceId: b, name: 'Laptop' });

    sa.closeSignaling();
    expect(() => sa.sendSignal(b, { type: 'offer' })).not.toThrow();
    expect(sa.current()).toBeNull();
  });

  it('comes back after two server restarts with one live socket', async () => {
    const store = server.store;
    const port = server.port;
    const { token, a } = await twoPairedDevices();
    const s = signaling();
    let connects = 0;
    const disconnected = vi.fn();
    s.connectSignaling(token, a, { onConnect: () => connects++, onDisconnect: disconnected });
    await until(() => connects === 1);
    for (const round of [2, 3]) {
      await server.close();
      server = await startLocalServer(port, store);
      await until(() => connects === round);
    }
    expect(disconnected).toHaveBeenCalledTimes(2);
    expect(server.live.socketCount(a)).toBe(1);
  });

  it('delivers signals sent while the server was down, in order, after it restarts', async () => {
    const store = server.store;
    const port = server.port;
    const { token, a, b } = await twoPairedDevices();
    const s = signaling({ reconnectionDelay: 300, reconnectionDelayMax: 300, randomizationFactor: 0 } as typeof FAST);
    let down = false;
    await waitFor<void>((r) => s.connectSignaling(token, a, { onConnect: r, onDisconnect: () => (down = true) }));
    await server.close();
    await until(() => down);
    for (let i = 1; i <= 5; i++) s.sendSignal(b, { type: 'candidate', candidate: i });

    server = await startLocalServer(port, store);
    const received: number[] = [];
    const peer = realIo(server.url, { auth: { token, deviceId: b }, transports: ['websocket'], reconnection: false, forceNew: true });
    cleanups.push(() => peer.close());
    peer.on('signal', (m: { fromDeviceId: string; signal: { candidate: number } }) => received.push(m.signal.candidate));
    await waitFor<void>((r) => peer.on('connect', () => r()));
    await until(() => received.length === 5);
    expect(received).toEqual([1, 2, 3, 4, 5]);
  });

  it('tries a refused token once and stays down', async () => {
    const { a } = await twoPairedDevices();
    let attempts = 0;
    server.io.engine.on('connection', () => attempts++);
    const s = signaling();
    const onConnect = vi.fn();
    const socket = s.connectSignaling('not-a-token', a, { onConnect });
    await waitFor<void>((r) => socket.on('connect_error', () => r()));
    await new Promise((r) => setTimeout(r, 300)); // several reconnection delays at the fast setting
    expect(attempts).toBe(1);
    expect(socket.active).toBe(false);
    expect(onConnect).not.toHaveBeenCalled();
  });
});
