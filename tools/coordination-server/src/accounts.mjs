// Accounts and their session tokens: registration, sign-in, guest sessions.
import { createHash } from 'node:crypto';
import { limiterPair } from './attempts.mjs';
import { badRequest, conflict, forbidden, HttpError, unauthorized } from './errors.mjs';
import { MAX_NAME, text } from './fields.mjs';
import { hashPassword, newToken, verifyPassword } from './passwords.mjs';
import { StoreConflict } from './storeErrors.mjs';

const MIN_PASSWORD = 6;

/** Tokens are kept as their SHA-256: a copy of the database signs nobody in. */
export const tokenHash = (token) => createHash('sha256').update(token).digest('hex');

/**
 * `noSignup` closes registration and guest sessions; `limits.signIn` bounds
 * wrong passwords per account and per address.
 */
export class Accounts {
  constructor(store, { noSignup, limits, clock }) {
    this.store = store;
    this.noSignup = Boolean(noSignup);
    this.signInLimits = limiterPair(limits.signIn, clock);
  }

  async userForToken(token) {
    const userId = token ? await this.store.tokens.userOf(tokenHash(token)) : undefined;
    const user = userId ? await this.store.users.get(userId) : undefined;
    if (!user) throw unauthorized();
    return user;
  }

  async issueToken(user) {
    const token = newToken();
    await this.store.tokens.add(tokenHash(token), user.id);
    const reply = { token, user: { email: user.email } };
    if (user.displayName) reply.user.displayName = user.displayName;
    return reply;
  }

  refuseWhenClosed() {
    if (this.noSignup) throw forbidden('Sign-up is closed on this server; ask its owner for an account');
  }

  async register(body) {
    this.refuseWhenClosed();
    const email = text(body.email).trim().toLowerCase();
    const password = text(body.password);
    const displayName = text(body.displayName).trim().slice(0, MAX_NAME);
    if (!/^[^\s@]+@[^\s@]+$/.test(email)) throw badRequest('A valid email address is required');
    if (password.length < MIN_PASSWORD) throw badRequest(`Password must be at least ${MIN_PASSWORD} characters`);
    if (await this.store.users.byEmail(email)) throw conflict('Email already registered');
    const fields = { email, passwordHash: await hashPassword(password), guest: false };
    if (displayName) fields.displayName = displayName;
    try {
      return await this.issueToken(await this.store.users.add(fields));
    } catch (error) {
      if (error instanceof StoreConflict) throw conflict('Email already registered');
      throw error;
    }
  }

  async login(body, address = '') {
    const email = text(body.email).trim().toLowerCase();
    this.signInLimits.check(email, address);
    const user = await this.store.users.byEmail(email);
    const ok = user && user.passwordHash ? await verifyPassword(text(body.password), user.passwordHash) : false;
    if (!ok) {
      this.signInLimits.fail(email, address);
      throw new HttpError(401, 'Invalid email or password');
    }
    this.signInLimits.account.clear([email]);
    return this.issueToken(user);
  }

  async guest(body) {
    this.refuseWhenClosed();
    const user = await this.store.users.add({
      email: `guest-${newToken().slice(0, 16)}@guest.local`,
      passwordHash: null,
      guest: true,
      displayName: text(body?.displayName).trim().slice(0, MAX_NAME) || 'Guest',
    });
    return this.issueToken(user);
  }
}
