// Accounts and their session tokens: registration, sign-in, guest sessions.
import { createHash } from 'node:crypto';
import { SignInLimits, signUpLimits } from './attempts.mjs';
import { badRequest, conflict, forbidden, HttpError, unauthorized } from './errors.mjs';
import { MAX_NAME, text } from './fields.mjs';
import { hashPassword, newToken, verifyPassword } from './passwords.mjs';
import { StoreConflict } from './storeErrors.mjs';

const MIN_PASSWORD = 6;
const DAY_MS = 24 * 60 * 60_000;
export const DEFAULT_TOKEN_LIFETIME_DAYS = 90;
// A token's last use is written at most this often: a request is not a write.
const TOUCH_EVERY_MS = 60 * 60_000;

/** Tokens are kept as their SHA-256: a copy of the database signs nobody in. */
export const tokenHash = (token) => createHash('sha256').update(token).digest('hex');

/**
 * `noSignup` closes registration and guest sessions; `limits.signIn` bounds
 * wrong passwords per account and per address, `limits.signUp` new accounts
 * and guests per address and in all; a token unused for
 * `tokenLifetimeDays` ends. `live.dropToken(hash)` closes the sockets opened with a token.
 */
export class Accounts {
  constructor(store, live, { noSignup, limits, clock = Date.now, tokenLifetimeDays = DEFAULT_TOKEN_LIFETIME_DAYS }) {
    this.store = store;
    this.live = live;
    this.noSignup = Boolean(noSignup);
    this.signInLimits = new SignInLimits(limits.signIn, clock);
    this.signUpLimits = signUpLimits(limits.signUp, clock);
    this.clock = clock;
    this.tokenLifetimeMs = tokenLifetimeDays * DAY_MS;
  }

  /** The account a token signs in; an ended or expired token is as unknown as one never given. */
  async userForToken(token) {
    const hash = token ? tokenHash(token) : '';
    const record = hash ? await this.store.tokens.get(hash) : undefined;
    if (!record) throw unauthorized();
    const now = this.clock();
    const unusedMs = now - Date.parse(record.lastUsedAt);
    if (!(unusedMs < this.tokenLifetimeMs)) {
      await this.store.tokens.remove(hash);
      throw unauthorized();
    }
    if (unusedMs > TOUCH_EVERY_MS) await this.store.tokens.touch(hash, new Date(now).toISOString());
    const user = await this.store.users.get(record.userId);
    if (!user) throw unauthorized();
    return user;
  }

  async logout(token) {
    const hash = tokenHash(token);
    await this.store.tokens.remove(hash);
    this.live.dropToken(hash);
    return {};
  }

  async issueToken(user) {
    const token = newToken();
    const now = this.clock();
    await this.store.tokens.removeUnusedSince(new Date(now - this.tokenLifetimeMs).toISOString());
    await this.store.tokens.add(tokenHash(token), user.id, new Date(now).toISOString());
    const reply = { token, user: { email: user.email } };
    if (user.displayName) reply.user.displayName = user.displayName;
    return reply;
  }

  refuseWhenClosed() {
    if (this.noSignup) throw forbidden('Sign-up is closed on this server; ask its owner for an account');
  }

  async register(body, address = '') {
    this.refuseWhenClosed();
    const email = text(body.email).trim().toLowerCase();
    const password = text(body.password);
    const displayName = text(body.displayName).trim().slice(0, MAX_NAME);
    if (!/^[^\s@]+@[^\s@]+$/.test(email)) throw badRequest('A valid email address is required');
    if (password.length < MIN_PASSWORD) throw badRequest(`Password must be at least ${MIN_PASSWORD} characters`);
    const fields = { email, guest: false };
    if (displayName) fields.displayName = displayName;
    const user = await this.signUp(address, async () => {
      if (await this.store.users.byEmail(email)) throw conflict('Email already registered');
      return this.store.users.add({ ...fields, passwordHash: await hashPassword(password) });
    });
    return this.issueToken(user);
  }

  /** A new account counts against the sign-up limits from the start; one not made does not. */
  async signUp(address, makeUser) {
    const takeBack = this.signUpLimits.begin(address);
    try {
      return await makeUser();
    } catch (error) {
      takeBack();
      if (error instanceof StoreConflict) throw conflict('Email already registered');
      throw error;
    }
  }

  async login(body, address = '') {
    const email = text(body.email).trim().toLowerCase();
    const attempt = this.signInLimits.begin(email, address);
    const user = await this.store.users.byEmail(email);
    const ok = user && user.passwordHash ? await verifyPassword(text(body.password), user.passwordHash) : false;
    if (!ok) throw new HttpError(401, 'Invalid email or password');
    attempt.succeeded();
    return this.issueToken(user);
  }

  async guest(body, address = '') {
    this.refuseWhenClosed();
    const user = await this.signUp(address, () => this.store.users.add({
      email: `guest-${newToken().slice(0, 16)}@guest.local`,
      passwordHash: null,
      guest: true,
      displayName: text(body?.displayName).trim().slice(0, MAX_NAME) || 'Guest',
    }));
    return this.issueToken(user);
  }
}
