import { describe, expect, it } from 'vitest';
import { createStore } from '../src/store.mjs';
import { advance, call, connect, connected, from, LIMITED, newAccount, newDevice, serverForFile, serversPerTest, WINDOW } from './helpers';

const srv = serverForFile();
const { start, stop } = serversPerTest(LIMITED);

describe('accounts', () => {
  it('registers, logs in, refuses a wrong password and keeps only a salted hash', async () => {
    const email = `Mixed${Date.now()}@Example.test`;
    const reg = await call(srv.base, 'POST', '/auth/register', { email, password: 'hunter22', displayName: 'Ann' });
    expect(reg.status).toBe(200);
    expect(reg.body.user).toEqual({ email: email.toLowerCase(), displayName: 'Ann' });
    expect(reg.body.token).toMatch(/^[\w-]{40,}$/);

    expect((await call(srv.base, 'POST', '/auth/register', { email, password: 'hunter22' })).status).toBe(409);
    expect((await call(srv.base, 'POST', '/auth/login', { email, password: 'hunter23' })).status).toBe(401);
    const login = await call(srv.base, 'POST', '/auth/login', { email, password: 'hunter22' });
    expect(login.status).toBe(200);
    expect(login.body.token).not.toBe(reg.body.token);

    const stored = JSON.stringify(await srv.server.store.users.byEmail(email.toLowerCase()));
    expect(stored).not.toContain('hunter22');
    expect(stored).toMatch(/scrypt\$[0-9a-f]{32}\$[0-9a-f]{64}/);
  });

  it('gives a guest a session from an empty body', async () => {
    const r = await call(srv.base, 'POST', '/auth/guest', {});
    expect(r.status).toBe(200);
    expect(typeof r.body.token).toBe('string');
    expect(r.body.user.displayName).toBe('Guest');
  });

  it('answers 401 with an error text without or with a bad token', async () => {
    expect(await call(srv.base, 'GET', '/devices')).toMatchObject({ status: 401, body: { error: 'Unauthorized' } });
    expect((await call(srv.base, 'GET', '/devices', undefined, 'nope')).status).toBe(401);
  });
});

const DAY = 24 * 60 * 60_000;
const unknownToken = { status: 401, body: { error: 'Unauthorized' } };

describe('session tokens', () => {
  it('end at sign-out: refused on every later call and handshake, their sockets closed, the account’s other tokens untouched', async () => {
    const acc = await newAccount(srv.base);
    const other = (await call(srv.base, 'POST', '/auth/login', { email: acc.email, password: 'secret-pass' })).body.token;
    const device = await newDevice(srv.base, acc);
    const [signedOut, staying] = [connect(srv.base, acc.token, device), connect(srv.base, other, device)];
    await Promise.all([connected(signedOut), connected(staying)]);
    const closed = new Promise((resolve) => signedOut.once('disconnect', resolve));

    expect(await call(srv.base, 'POST', '/auth/logout', undefined, acc.token)).toMatchObject({ status: 200, body: {} });
    await closed;
    expect(await call(srv.base, 'GET', '/devices', undefined, acc.token)).toMatchObject(unknownToken);
    expect(await call(srv.base, 'POST', '/auth/logout', undefined, acc.token)).toMatchObject(unknownToken);
    const again = connect(srv.base, acc.token, device);
    await expect(connected(again)).rejects.toThrow('unauthorized');
    again.close();
    expect(staying.connected).toBe(true);
    expect((await call(srv.base, 'GET', '/devices', undefined, other)).status).toBe(200);
    [signedOut, staying].forEach((s) => s.close());
  });

  it.each([
    ['by default after 90 days', {}, 90],
    ['after the days the owner set', { tokenLifetimeDays: 7 }, 7],
  ])('expire unused %s, like an unknown one; a token in use lives on', async (_what, options, days) => {
    const { url } = await start(options);
    const acc = await newAccount(url);
    const used = (await call(url, 'POST', '/auth/login', { email: acc.email, password: 'secret-pass' })).body.token;
    const device = await newDevice(url, acc);
    for (let step = 0; step < 3; step++) {
      advance((days - 1) * DAY);
      expect((await call(url, 'GET', '/devices', undefined, used)).status).toBe(200);
    }
    expect(await call(url, 'GET', '/devices', undefined, acc.token)).toMatchObject(unknownToken);
    const s = connect(url, acc.token, device);
    await expect(connected(s)).rejects.toThrow('unauthorized');
    s.close();
    advance(days * DAY);
    expect(await call(url, 'GET', '/devices', undefined, used)).toMatchObject(unknownToken);
  });
});

describe('sign-in attempts', () => {
  it('locks an account for the addresses that guessed at it, not for its owner, and for nobody once the window passed', async () => {
    const { url } = await start();
    const acc = await newAccount(url);
    const signIn = (address: string, password: string) => from(address, url, 'POST', '/auth/login', { email: acc.email, password });
    for (const address of ['10.0.0.1', '10.0.0.2', '10.0.0.3']) expect((await signIn(address, 'wrong-guess')).status).toBe(401);
    expect(await signIn('10.0.0.1', 'secret-pass')).toEqual({ status: 429, body: { error: 'Too many attempts; try again in 10 minutes' } });
    // Other accounts are not held back by it.
    const other = await newAccount(url);
    expect((await from('10.0.0.1', url, 'POST', '/auth/login', { email: other.email, password: 'secret-pass' })).status).toBe(200);
    // The owner, at an address that did not guess, gets in.
    expect((await signIn('10.0.0.4', 'secret-pass')).status).toBe(200);

    for (const address of ['10.0.0.1', '10.0.0.2', '10.0.0.3']) expect((await signIn(address, 'wrong-again')).status).toBe(401);
    expect((await signIn('10.0.0.2', 'secret-pass')).status).toBe(429);
    advance(WINDOW + 1);
    expect((await signIn('10.0.0.2', 'secret-pass')).status).toBe(200);
  });

  it('bounds guessing from ever new addresses, and still lets the owner in from where it signed in before', async () => {
    const { url } = await start();
    const acc = await newAccount(url);
    const signIn = (address: string, password: string) => from(address, url, 'POST', '/auth/login', { email: acc.email, password });
    expect((await signIn('10.0.5.1', 'secret-pass')).status).toBe(200);
    // Three guesses lock the account, three more from new addresses are all that get through after.
    for (let i = 1; i <= 6; i++) expect((await signIn(`10.0.6.${i}`, 'wrong-guess')).status).toBe(401);
    for (let i = 7; i <= 9; i++) expect((await signIn(`10.0.6.${i}`, i === 9 ? 'secret-pass' : 'wrong-guess')).status).toBe(429);
    expect((await signIn('10.0.5.1', 'secret-pass')).status).toBe(200);
  });

  it.each([
    ['one address', () => '10.0.9.1', 3],
    ['an address each', (i: number) => `10.0.10.${i}`, 6],
  ])('holds a burst of 60 wrong passwords from %s to the limit’s answers', async (_what, address, most) => {
    const { url } = await start();
    const acc = await newAccount(url);
    const answers = await Promise.all(Array.from({ length: 60 }, (_, i) =>
      from(address(i), url, 'POST', '/auth/login', { email: acc.email, password: `guess-${i}` })));
    expect(answers.filter((a) => a.status !== 429).length).toBeLessThanOrEqual(most);
    expect(answers.filter((a) => a.status !== 429).every((a) => a.status === 401)).toBe(true);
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

describe('sign-up limits', () => {
  const HOUR = 60 * 60_000;
  const limits = { ...LIMITED.limits, signUp: { perAddress: 3, total: 5, windowMs: HOUR } };

  it('hold new accounts and guests per address and in all, with the attempt message; one refused costs nothing', async () => {
    const { url, store } = await start({ limits });
    const register = (address: string, email: string) => from(address, url, 'POST', '/auth/register', { email, password: 'secret-pass' });
    expect((await register('10.2.0.9', 'ann@home.test')).status).toBe(200);
    expect((await register('10.2.0.1', 'not an address')).status).toBe(400);
    expect((await register('10.2.0.1', 'ann@home.test')).status).toBe(409);

    const burst = await Promise.all(Array.from({ length: 30 }, () => from('10.2.0.1', url, 'POST', '/auth/guest', {})));
    expect(burst.filter((a) => a.status === 200).length).toBe(3);
    expect(burst.find((a) => a.status !== 200)).toEqual({ status: 429, body: { error: 'Too many attempts; try again in 60 minutes' } });
    expect((await register('10.2.0.2', 'ben@home.test')).status).toBe(200);
    expect((await from('10.2.0.3', url, 'POST', '/auth/guest', {})).status).toBe(429);
    expect([await store.users.count({ guest: false }), await store.users.count({ guest: true })]).toEqual([2, 3]);

    advance(HOUR);
    expect((await from('10.2.0.3', url, 'POST', '/auth/guest', {})).status).toBe(200);
  });
});

describe('closed sign-up', () => {
  it('refuses new accounts and guests, and still signs in the accounts made before', async () => {
    const store = createStore();
    const open = await start({ store });
    const owner = await newAccount(open.url);
    await stop(open);

    const closed = await start({ store, noSignup: true });
    const refused = { status: 403, body: { error: 'Sign-up is closed on this server; ask its owner for an account' } };
    expect(await call(closed.url, 'POST', '/auth/register', { email: 'new@example.test', password: 'secret-pass' })).toMatchObject(refused);
    expect(await call(closed.url, 'POST', '/auth/guest', {})).toMatchObject(refused);
    expect((await call(closed.url, 'POST', '/auth/login', { email: owner.email, password: 'secret-pass' })).status).toBe(200);
    expect((await call(closed.url, 'GET', '/devices', undefined, owner.token)).status).toBe(200);
    expect(await store.users.count({ guest: false })).toBe(1);
  });
});
