import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll } from 'vitest';
import { io, type Socket } from 'socket.io-client';
import { startCoordinationServer, type CoordinationServer, type CoordinationServerOptions } from '../src/app.mjs';
import { deviceIdOf } from '../src/deviceIds.mjs';

export interface Account {
  token: string;
  email: string;
}

export async function call(base: string, method: string, path: string, body?: unknown, token?: string) {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const res = await fetch(base + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await res.text();
  return { status: res.status, body: text ? JSON.parse(text) : {}, headers: res.headers };
}

let seq = 0;
export async function newAccount(base: string): Promise<Account> {
  const email = `user${++seq}-${Date.now()}@example.test`;
  const r = await call(base, 'POST', '/auth/register', { email, password: 'secret-pass' });
  if (r.status !== 200) throw new Error(`register failed: ${r.status}`);
  return { token: r.body.token, email };
}

export async function newDevice(base: string, account: Account, name = 'Device') {
  const publicKey = randomBytes(32).toString('hex');
  const deviceId = deviceIdOf(publicKey);
  const r = await call(base, 'POST', '/devices/register', { deviceId, publicKey, name, platform: 'linux', nameIsDefault: false }, account.token);
  if (r.status !== 200) throw new Error(`device register failed: ${r.status} ${JSON.stringify(r.body)}`);
  return deviceId;
}

/** Two devices of one account with an accepted pairing; returns the pairing id. */
export async function pairDevices(base: string, account: Account, a: string, b: string) {
  await call(base, 'POST', '/pairings/request', { fromDeviceId: a, toDeviceId: b }, account.token);
  const list = await call(base, 'GET', `/pairings?deviceId=${b}`, undefined, account.token);
  const pairingId = list.body.pairings[0].pairingId;
  const accepted = await call(base, 'POST', `/pairings/${pairingId}/accept`, {}, account.token);
  if (accepted.status !== 200) throw new Error('accept failed');
  return pairingId as number;
}

export function connect(base: string, token: string, deviceId: string): Socket {
  return io(base, { auth: { token, deviceId }, transports: ['websocket'], reconnection: false, forceNew: true });
}

export function once<T = unknown>(socket: Socket, event: string, ms = 3000): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${event} within ${ms} ms`)), ms);
    socket.once(event, (payload: T) => {
      clearTimeout(timer);
      resolve(payload);
    });
  });
}

export async function connected(socket: Socket) {
  if (socket.connected) return;
  await new Promise<void>((resolve, reject) => {
    socket.once('connect', () => resolve());
    socket.once('connect_error', (err) => reject(err));
  });
}

/** Resolves after the events already in flight have arrived. */
export const settle = (ms = 100) => new Promise((r) => setTimeout(r, ms));

/** One server with its test controls for all the tests of a file. */
export function serverForFile() {
  const s = {} as { server: CoordinationServer; base: string };
  beforeAll(async () => {
    s.server = await startCoordinationServer({ port: 0, testControls: true });
    s.base = s.server.url;
  });
  afterAll(() => s.server.close());
  return s;
}

let now = 1_000_000;
export const clock = () => now;
export const advance = (ms: number) => void (now += ms);
export const WINDOW = 10 * 60_000;

/** On the fake clock, behind a proxy as far as addresses go, with small attempt limits. */
export const LIMITED: CoordinationServerOptions = {
  clock,
  trustProxy: true,
  limits: { signIn: { perAccount: 3, perAddress: 5, windowMs: WINDOW }, pairingCode: { perAccount: 4, perAddress: 6, windowMs: WINDOW } },
};

/**
 * Servers for one test each, closed after it, with `defaults` under the test's own options;
 * `stop` closes one before the test ends; `dataDir` gives a fresh folder for an SQLite store.
 */
export function serversPerTest(defaults: CoordinationServerOptions = {}) {
  const servers: CoordinationServer[] = [];
  const dirs: string[] = [];
  afterEach(async () => {
    for (const s of servers.splice(0)) await s.close();
    for (const dir of dirs.splice(0)) fs.rmSync(dir, { recursive: true, force: true });
  });
  const start = async (extra: CoordinationServerOptions = {}) => {
    const server = await startCoordinationServer({ port: 0, ...defaults, ...extra });
    servers.push(server);
    return server;
  };
  const dataDir = () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-server-'));
    dirs.push(dir);
    return dir;
  };
  const stop = async (server: CoordinationServer) => {
    servers.splice(servers.indexOf(server), 1);
    await server.close();
  };
  return { start, stop, dataDir };
}

/** A request as if from `address` (the server trusts X-Forwarded-For here, as behind a proxy). */
export async function from(address: string, base: string, method: string, path: string, body?: unknown, token?: string) {
  const headers: Record<string, string> = { 'Content-Type': 'application/json', 'X-Forwarded-For': `203.0.113.9, ${address}` };
  if (token) headers.Authorization = `Bearer ${token}`;
  const res = await fetch(base + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  return { status: res.status, body: await res.json() };
}
