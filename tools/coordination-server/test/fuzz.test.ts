// Odd input at every route and every socket event of a server started as its owner starts it:
// afterwards it still runs, its /health reads the store and every account made before signs in.
import { afterEach, describe, expect, it } from 'vitest';
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { buildRoutes } from '../src/routes.mjs';
import { MAX_BODY_BYTES } from '../src/http.mjs';
import { call, connect, connected, newAccount, newDevice, pairDevices, settle, type Account } from './helpers';

// The fuzz comes from one loopback address, the sign-ins after it from another.
const FUZZ_ADDRESS = '127.0.0.2';
const CHECK_ADDRESS = '127.0.0.3';

const INHERITED = ['constructor', '__proto__', 'toString', 'hasOwnProperty', 'valueOf', 'isPrototypeOf', '__defineGetter__'];
const ODD_SEGMENTS = [
  ...INHERITED,
  '%2F', '..%2F..%2Fetc%2Fpasswd', '%2e%2e', '%2E', '..', '%00', 'a%00b', '%C3%28', '%FF%FE', '%ED%A0%80',
  '%', '%zz', '%E0%A4%A', '99999999999999999999999999', '1e999', '-1', '0x10', '1.5', '%20', 'x'.repeat(5000),
];
const FIELDS = ['email', 'password', 'displayName', 'deviceId', 'publicKey', 'name', 'platform', 'nameIsDefault', 'fromDeviceId', 'toDeviceId',
  'proposerDevice', 'label', 'localPath', 'mode', 'autoDeleteSeconds', 'trashRetentionDays', 'controllerDeviceId', 'hostDeviceId',
  'allowUnattended', 'viewOnly', 'autoEntireScreen', 'status'];
const ODD_VALUES: unknown[] = [{}, [], null, 1e308, -1, 1.5, true, '', '\u0000', 'x'.repeat(10_000), { toString: 'x', valueOf: 1 }, [['a']], ...INHERITED];
const nested = (depth: number, open: string, close: string, inner = '1') => open.repeat(depth) + inner + close.repeat(depth);

/** Bodies of every odd shape; `ids` fills some fields with real ids so the checks behind the first one run too. */
function oddBodies(ids: string[]): Array<string | Buffer> {
  const each = (value: unknown) => JSON.stringify(Object.fromEntries(FIELDS.map((f) => [f, value])));
  const withIds = (value: unknown) => JSON.stringify(Object.fromEntries(FIELDS.map((f, i) => [f, /Device|deviceId/.test(f) ? ids[i % ids.length] : value])));
  return [
    '', 'null', '[]', '"text"', '42', 'true', '{', '{"a":', '\u0000', '{"email":"\u0000"}',
    Buffer.from([0x7b, 0x22, 0xff, 0xfe, 0xc3, 0x28, 0x22, 0x3a, 0x31, 0x7d]),
    '{"__proto__":{"polluted":true},"constructor":{"prototype":{"polluted":true}}}',
    nested(100_000, '[', ']'), nested(100_000, '{"a":', '}'), `{"deviceId":${nested(50_000, '{"a":', '}')}}`,
    ...ODD_VALUES.map(each),
    ...ODD_VALUES.map(withIds),
  ];
}
const ODD_AUTH = [undefined, 'Bearer constructor', 'Bearer __proto__', 'Bearer ', 'Basic eDp5', `Bearer ${'x'.repeat(10_000)}`, 'Bearer %00'];

interface Answer { status: number; body: string }

/** One request from `FUZZ_ADDRESS`; the path goes out exactly as written. */
function request(base: string, method: string, pathname: string, { body, token, authorization, localAddress = FUZZ_ADDRESS }:
  { body?: string | Buffer; token?: string; authorization?: string; localAddress?: string } = {}): Promise<Answer> {
  const { hostname, port } = new URL(base);
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  if (authorization) headers.Authorization = authorization;
  if (body !== undefined) headers['Content-Length'] = String(Buffer.byteLength(body));
  return new Promise((resolve, reject) => {
    const req = http.request({ host: hostname, port, method, path: pathname, headers, localAddress, agent: false }, (res) => {
      const chunks: Buffer[] = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode ?? 0, body: Buffer.concat(chunks).toString('utf8') }));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end(body);
  });
}

/** Bytes written straight to the server's port, the connection dropped after `dropAfterMs`. */
function raw(base: string, bytes: string | Buffer, dropAfterMs = 20): Promise<void> {
  const { hostname, port } = new URL(base);
  return new Promise((resolve) => {
    const socket = net.connect({ host: hostname, port: Number(port), localAddress: FUZZ_ADDRESS }, () => {
      socket.write(bytes);
      setTimeout(() => socket.destroy(), dropAfterMs);
    });
    socket.on('data', () => {});
    socket.on('error', () => {});
    socket.on('close', () => resolve());
  });
}

type Started = { url: string; proc: ChildProcess; log: () => string };
const running: ChildProcess[] = [];
const made: string[] = [];
afterEach(() => {
  for (const proc of running.splice(0)) proc.kill('SIGKILL');
  for (const dir of made.splice(0)) fs.rmSync(dir, { recursive: true, force: true });
});

/** server.mjs as its owner runs it, with an update offered so /updates/ serves a real file. */
async function startServer(store: 'memory' | 'sqlite'): Promise<Started> {
  const args = ['server.mjs', '--port', '0', '--offer-update', '9.9.9'];
  if (store === 'sqlite') {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-fuzz-'));
    made.push(dir);
    args.push('--data', path.join(dir, 'data'));
  } else args.push('--memory');
  const proc = spawn(process.execPath, args, { cwd: path.resolve(__dirname, '..') });
  running.push(proc);
  let log = '';
  proc.stdout!.on('data', (c) => (log += c));
  proc.stderr!.on('data', (c) => (log += c));
  const url = await new Promise<string>((resolve, reject) => {
    proc.stdout!.on('data', () => {
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(log);
      if (m) resolve(m[1]);
    });
    proc.once('exit', (code) => reject(new Error(`exited with ${code}: ${log}`)));
  });
  return { url, proc, log: () => log };
}

/** Every route the server has, with its method and path pattern. */
function everyRoute() {
  const none = new Proxy({}, { get: () => ({}) });
  return buildRoutes(none as never).routes.map((r: { method: string; parts: string[] }) => ({ method: r.method, parts: r.parts }));
}

interface World { owner: Account; ids: Record<string, string> }

/** An account with two paired devices, a folder and a remote session: real ids for the routes' parameters. */
async function world(base: string): Promise<World> {
  const owner = await newAccount(base);
  const a = await newDevice(base, owner, 'Alpha');
  const b = await newDevice(base, owner, 'Beta');
  const pairingId = await pairDevices(base, owner, a, b);
  const folder = await call(base, 'POST', `/pairings/${pairingId}/folders`, { proposerDevice: a, label: 'L', localPath: '/l' }, owner.token);
  const session = await call(base, 'POST', '/remote-sessions', { controllerDeviceId: a, hostDeviceId: b }, owner.token);
  return {
    owner,
    ids: {
      deviceId: a, hostDeviceId: b, controllerDeviceId: a, pairingId: String(pairingId),
      folderId: String(folder.body.folderId), sessionId: String(session.body.sessionId), fileName: 'nuvok-update-9.9.9.sh',
    },
  };
}

async function fuzzRoutes(base: string, { owner, ids }: World) {
  const bodies = oddBodies([ids.deviceId, ids.hostDeviceId]);
  const answers: Array<{ what: string; status: number | string }> = [];
  const jobs: Array<() => Promise<void>> = [];
  const send = (method: string, pathname: string, options: Parameters<typeof request>[3] = {}) => jobs.push(async () => {
    const what = `${method} ${pathname.slice(0, 80)}`;
    try {
      answers.push({ what, status: (await request(base, method, pathname, options)).status });
    } catch (error) {
      // A route that reads no body may answer and close while the client still writes a large one.
      const large = Buffer.byteLength(options.body ?? '') > 64 * 1024;
      if (!(large && /EPIPE|ECONNRESET/.test((error as Error).message))) answers.push({ what, status: `no answer: ${(error as Error).message}` });
    }
  });
  let turn = 0;
  const queue = ({ method, parts }: { method: string; parts: string[] }) => {
    const fill = (odd?: string) => `/${parts.map((p: string) => (p.startsWith(':') ? (odd ?? ids[p.slice(1)]) : p)).join('/')}`;
    const hasParams = parts.some((p: string) => p.startsWith(':'));
    for (const odd of hasParams ? ODD_SEGMENTS : []) send(method, fill(odd), { token: owner.token, body: bodies[turn++ % bodies.length] });
    // A GET's body is never read: a few show that it stays so.
    for (const body of method === 'GET' ? bodies.slice(10, 13) : bodies) send(method, fill(), { token: owner.token, body });
    for (const authorization of ODD_AUTH) send(method, fill(), { authorization, body: '{}' });
    for (const query of ['?deviceId=constructor', '?deviceId=%FF', '?deviceId=&deviceId=x', '?platform=constructor&current=%00&channel=__proto__',
      '?platform=__proto__&current=toString', `?deviceId=${ids.deviceId}&x=%zz`]) {
      send(method, fill() + query, { token: owner.token });
    }
    if (method !== 'GET') send(method, fill(), { token: owner.token, body: Buffer.alloc(MAX_BODY_BYTES + 1, 0x61) });
    for (const other of ['PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS']) if (other !== method) send(other, fill(), { token: owner.token });
  };
  // A few at a time, as several clients would.
  const run = () => Promise.all(Array.from({ length: 8 }, async () => {
    for (let job = jobs.shift(); job; job = jobs.shift()) await job();
  }));
  // Routes that end the token, a device, a pairing or a folder go last, so the others meet them alive.
  const ends = ({ method, parts }: { method: string; parts: string[] }) => /^DELETE|logout$|unpair$|decline$/.test(`${method} ${parts.join('/')}`);
  const routes = everyRoute();
  routes.filter((r) => !ends(r)).forEach(queue);
  for (const odd of ODD_SEGMENTS) send('GET', `/${odd}`, { token: owner.token });
  await run();
  routes.filter(ends).forEach(queue);
  await run();
  return answers;
}

/** Clients that go away before their answer, in the middle of a body or of a download. */
async function dropMidRequest(base: string, { owner, ids }: World) {
  const login = JSON.stringify({ email: owner.email, password: 'secret-pass' });
  await raw(base, `POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ${login.length + 50}\r\n\r\n${login.slice(0, 10)}`);
  await raw(base, `POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ${login.length}\r\n\r\n${login}`, 0);
  await raw(base, `POST /auth/register HTTP/1.1\r\nHost: x\r\nContent-Length: ${MAX_BODY_BYTES * 2}\r\n\r\n${'a'.repeat(1 << 20)}`);
  await raw(base, `GET /updates/${ids.fileName} HTTP/1.1\r\nHost: x\r\n\r\n`, 20);
  await raw(base, `GET /pairings HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ${owner.token}\r\n\r\n`, 0);
  await raw(base, 'GET /socket.io/?EIO=4&transport=websocket HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n');
  await raw(base, 'GET /health\u0000 HTTP/1.1\r\nHost: x\r\n\r\n');
  await raw(base, 'GET http://[x/health HTTP/1.1\r\nHost: x\r\n\r\n');
  await raw(base, 'GET http://a:b@%zz/ HTTP/1.1\r\nHost: x\r\n\r\n');
  await raw(base, Buffer.from([0x16, 0x03, 0x01, 0x00, 0xff, 0xc3, 0x28, 0x00]));
  await raw(base, `GET /${'%C3%28'.repeat(100)} HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer \u00ff\u00fe\r\n\r\n`);
}

/** Handshakes with odd credentials, then every event (and some that are none) with odd payloads, raw packets last. */
async function fuzzSockets(base: string, { owner, ids }: World) {
  for (const auth of [{ token: {}, deviceId: {} }, { token: 'constructor', deviceId: '__proto__' }, { token: owner.token, deviceId: 'constructor' },
    { token: owner.token, deviceId: ['x'] }, { token: [owner.token], deviceId: ids.deviceId }, { token: owner.token, deviceId: '\u0000' }]) {
    const s = connect(base, auth.token as string, auth.deviceId as string);
    await connected(s).catch(() => {});
    s.close();
  }
  const a = connect(base, owner.token, ids.deviceId);
  const b = connect(base, owner.token, ids.hostDeviceId);
  await Promise.all([connected(a), connected(b)]);
  const payloads: unknown[] = [undefined, null, 1, 'x', [], ...INHERITED, { toDeviceId: 'constructor', signal: {} }, { toDeviceId: '__proto__', signal: { type: 'offer' } },
    { toDeviceId: {}, signal: 1 }, { toDeviceId: ids.hostDeviceId, signal: { __proto__: { x: 1 }, toString: 1 } },
    { name: {} }, { name: ['a'] }, { name: '\u0000' }, { name: '   ' }, { name: 'x'.repeat(1_000_000) }, { name: 'constructor' }, { toString: 'x' }];
  for (const event of ['signal', 'device_rename', ...INHERITED, 'presence', 'x'.repeat(10_000)]) {
    for (const payload of payloads) {
      a.emit(event, payload);
      a.emit(event, payload, () => {});
    }
  }
  a.emit('signal', { toDeviceId: ids.hostDeviceId, signal: { type: 'x' } }, ...payloads);
  await settle(300);
  for (const packet of ['2["signal"', '2[]', '2[1]', '2["__proto__"]', '2["constructor",{}]', '2{"a":1}', '9', '2/nowhere,["signal",{}]', '0/nowhere,',
    '51-["signal",{"_placeholder":true,"num":0}]', '2["signal",{"toDeviceId":"x","signal":{"_placeholder":true,"num":99}}]', `2${nested(100_000, '[', ']')}`,
    '2["signal",{"toDeviceId":"__proto__","signal":{"type":"x"}}]', '3', '1', '4"x"',
    // Names a client library refuses to send.
    '2["connect"]', '2["disconnect","x"]', '2["disconnecting"]', '2["error",{}]', '2["newListener","signal"]', '2["removeListener","signal"]',
    // Deeper than a client library writes: the server relays or drops it without falling over.
    `2["signal",{"toDeviceId":"${ids.hostDeviceId}","signal":${nested(100_000, '{"a":', '}')}}]`,
    `2["device_rename",{"name":${nested(100_000, '[', ']')}}]`]) {
    const s = connect(base, owner.token, ids.deviceId);
    await connected(s);
    (s.io as unknown as { engine: { write(data: string): void } }).engine.write(packet);
    await settle(20);
    s.close();
  }
  const big = connect(base, owner.token, ids.deviceId);
  await connected(big);
  big.emit('signal', { toDeviceId: ids.hostDeviceId, signal: { data: 'x'.repeat(6 * 1024 * 1024) } });
  const gone = connect(base, owner.token, ids.deviceId);
  gone.emit('signal', { toDeviceId: ids.hostDeviceId, signal: { type: 'offer' } });
  gone.close();
  await settle(300);
  for (const s of [a, b, big]) s.close();
}

describe.each(['memory', 'sqlite'] as const)('odd input against the %s store', (store) => {
  it('leaves the server answering every route, /health reading the store and every earlier account signing in', async () => {
    const server = await startServer(store);
    const base = server.url;
    const accounts = [await newAccount(base), await newAccount(base)];
    const fuzzed = await world(base);
    accounts.push(fuzzed.owner);

    const running = (phase: string) => expect(server.proc.exitCode, `${phase}: ${server.log()}`).toBeNull();
    const answers = await fuzzRoutes(base, fuzzed);
    running('after the routes');
    await dropMidRequest(base, fuzzed);
    running('after the clients that went away');
    // The routes' fuzz may have removed those devices: the sockets get their own.
    const live = await world(base);
    accounts.push(live.owner);
    await fuzzSockets(base, live);
    // Guesses at every account from the fuzzing address lock it for that address only.
    await Promise.all(accounts.flatMap((account) => Array.from({ length: 10 }, (_, i) =>
      request(base, 'POST', '/auth/login', { body: JSON.stringify({ email: account.email, password: `guess-${i}` }) }))));
    await settle(200);

    running('after the sockets');
    expect(answers.filter((a) => typeof a.status !== 'number' || a.status >= 500), 'requests not answered with a 4xx or less').toEqual([]);
    expect(JSON.parse((await request(base, 'GET', '/health', { localAddress: CHECK_ADDRESS })).body)).toEqual({ ok: true, db: true });
    for (const account of accounts) {
      const signIn = await request(base, 'POST', '/auth/login', { localAddress: CHECK_ADDRESS, body: JSON.stringify({ email: account.email, password: 'secret-pass' }) });
      expect(signIn.status, account.email).toBe(200);
    }
    expect(server.log()).not.toMatch(/ERR_HTTP_HEADERS_SENT|Unhandled|\n\s+at /);
  }, 240_000);
});
