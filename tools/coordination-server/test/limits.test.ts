import { afterEach, describe, expect, it } from 'vitest';
import { startCoordinationServer } from '../src/app.mjs';
import { createStore } from '../src/store.mjs';
import { call, newAccount, newDevice } from './helpers';

const servers: { close(): Promise<void> }[] = [];
afterEach(async () => {
  for (const s of servers.splice(0)) await s.close();
});

let now = 1_000_000;
const clock = () => now;
const WINDOW = 10 * 60_000;
async function start(extra = {}) {
  const server = await startCoordinationServer({
    port: 0,
    clock,
    trustProxy: true,
    limits: { signIn: { perAccount: 3, perAddress: 5, windowMs: WINDOW }, pairingCode: { perAccount: 4, perAddress: 6, windowMs: WINDOW } },
    ...extra,
  });
  servers.push(server);
  return server;
}

/** A request as if from `address` (the server trusts X-Forwarded-For here, as behind a proxy). */
async function from(address: string, base: string, method: string, path: string, body?: unknown, token?: string) {
  const headers: Record<string, string> = { 'Content-Type': 'application/json', 'X-Forwarded-For': `203.0.113.9, ${address}` };
  if (token) headers.Authorization = `Bearer ${token}`;
  const res = await fetch(base + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  return { status: res.status, body: await res.json() };
}

describe('sign-in attempts', () => {
  it('stops guessing at one account from any address, lets its owner in once the window passed', async () => {
    const { url } = await start();
    const acc = await newAccount(url);
    for (const address of ['10.0.0.1', '10.0.0.2', '10.0.0.3']) {
      expect((await from(address, url, 'POST', '/auth/login', { email: acc.email, password: 'wrong-guess' })).status).toBe(401);
    }
    const blocked = await from('10.0.0.4', url, 'POST', '/auth/login', { email: acc.email, password: 'secret-pass' });
    expect(blocked).toEqual({ status: 429, body: { error: 'Too many attempts; try again in 10 minutes' } });
    // Other accounts are not held back by it.
    const other = await newAccount(url);
    expect((await from('10.0.0.4', url, 'POST', '/auth/login', { email: other.email, password: 'secret-pass' })).status).toBe(200);
    now += WINDOW + 1;
    expect((await from('10.0.0.4', url, 'POST', '/auth/login', { email: acc.email, password: 'secret-pass' })).status).toBe(200);
  });

  it('stops one address guessing across accounts, while other addresses sign in', async () => {
    const { url } = await start();
    const acc = await newAccount(url);
    for (let i = 0; i < 5; i++) {
      expect((await from('10.0.1.1', url, 'POST', '/auth/login', { email: `nobody${i}@example.test`, password: 'x' })).status).toBe(401);
    }
    expect((await from('10.0.1.1', url, 'POST', '/auth/login', { email: acc.email, password: 'secret-pass' })).status).toBe(429);
    expect((await from('10.0.1.2', url, 'POST', '/auth/login', { email: acc.email, password: 'secret-pass' })).status).toBe(200);
  });

  it('forgets an account’s failures after its owner signed in', async () => {
    const { url } = await start();
    const acc = await newAccount(url);
    for (let round = 0; round < 3; round++) {
      expect((await from(`10.0.2.${round}`, url, 'POST', '/auth/login', { email: acc.email, password: 'typo' })).status).toBe(401);
      expect((await from(`10.0.2.${round}`, url, 'POST', '/auth/login', { email: acc.email, password: 'typo' })).status).toBe(401);
      expect((await from(`10.0.2.${round}`, url, 'POST', '/auth/login', { email: acc.email, password: 'secret-pass' })).status).toBe(200);
    }
  });

  it('counts the socket’s address, not a header the caller wrote, unless told it sits behind a proxy', async () => {
    const { url } = await start({ trustProxy: false });
    for (let i = 0; i < 5; i++) await from(`10.0.3.${i}`, url, 'POST', '/auth/login', { email: `x${i}@example.test`, password: 'x' });
    expect((await from('10.0.3.99', url, 'POST', '/auth/login', { email: 'y@example.test', password: 'x' })).status).toBe(429);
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

describe('closed sign-up', () => {
  it('refuses new accounts and guests, and still signs in the accounts made before', async () => {
    const store = createStore();
    const open = await start({ store });
    const owner = await newAccount(open.url);
    await open.close();
    servers.length = 0;

    const closed = await start({ store, noSignup: true });
    const refused = { status: 403, body: { error: 'Sign-up is closed on this server; ask its owner for an account' } };
    expect(await call(closed.url, 'POST', '/auth/register', { email: 'new@example.test', password: 'secret-pass' })).toMatchObject(refused);
    expect(await call(closed.url, 'POST', '/auth/guest', {})).toMatchObject(refused);
    expect((await call(closed.url, 'POST', '/auth/login', { email: owner.email, password: 'secret-pass' })).status).toBe(200);
    expect((await call(closed.url, 'GET', '/devices', undefined, owner.token)).status).toBe(200);
    expect(await store.users.count({ guest: false })).toBe(1);
  });
});
