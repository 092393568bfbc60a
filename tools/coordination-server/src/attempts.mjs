import { HttpError } from './errors.mjs';

// Keys of a scan over many addresses must not grow without end.
const MAX_KEYS = 50_000;
const KNOWN_PER_ACCOUNT = 16;

export function tooManyAttempts(waitMs) {
  const minutes = Math.max(1, Math.ceil(waitMs / 60_000));
  return new HttpError(429, `Too many attempts; try again in ${minutes} minute${minutes === 1 ? '' : 's'}`);
}

/**
 * Counts attempts (wrong passwords, unknown pairing codes, new accounts) per key,
 * such as an account or an address, over a sliding window. A key that reached
 * `max` is refused until its oldest attempt leaves the window.
 */
export class AttemptLimiter {
  /** @param {{max: number, windowMs: number, now?: () => number}} options */
  constructor({ max, windowMs, now = Date.now }) {
    this.max = max;
    this.windowMs = windowMs;
    this.now = now;
    /** @type {Map<string, number[]>} key -> attempt times, oldest first */
    this.attempts = new Map();
  }

  recent(key) {
    const since = this.now() - this.windowMs;
    const times = (this.attempts.get(key) ?? []).filter((t) => t > since);
    if (times.length) this.attempts.set(key, times);
    else this.attempts.delete(key);
    return times;
  }

  /** How long `key` waits before its next attempt; 0 when it may try now. */
  waitMs(key) {
    const times = this.recent(key);
    return times.length < this.max ? 0 : times[0] + this.windowMs - this.now();
  }

  /** Throws 429 when any key is spent; the message says when to try again. */
  check(keys) {
    for (const key of keys) {
      const wait = this.waitMs(key);
      if (wait > 0) throw tooManyAttempts(wait);
    }
  }

  /** Counts an attempt of every key now; answers the function that takes it back. */
  record(keys) {
    const t = this.now();
    for (const key of keys) this.attempts.set(key, [...this.recent(key), t]);
    if (this.attempts.size > MAX_KEYS) for (const key of [...this.attempts.keys()].slice(0, MAX_KEYS / 5)) this.attempts.delete(key);
    return () => {
      for (const key of keys) {
        const times = this.attempts.get(key) ?? [];
        const i = times.indexOf(t);
        if (i >= 0) times.splice(i, 1);
        if (!times.length) this.attempts.delete(key);
      }
    };
  }

  hasRecent(key) {
    return this.recent(key).length > 0;
  }

  clear(keys) {
    for (const key of keys) this.attempts.delete(key);
  }
}

/**
 * One kind of attempt limited per account and per address. An attempt counts from
 * its beginning, before its outcome is known, so that a burst cannot outrun the
 * limit; `begin` answers the function that takes it back once it proved no guess.
 */
export class AttemptLimits {
  constructor({ perAccount, perAddress, windowMs }, clock) {
    this.account = new AttemptLimiter({ max: perAccount, windowMs, now: clock });
    this.address = new AttemptLimiter({ max: perAddress, windowMs, now: clock });
  }

  begin(account, address) {
    this.address.check([address]);
    this.account.check([account]);
    const takeBack = [this.account.record([account]), this.address.record([address])];
    return () => takeBack.forEach((undo) => undo());
  }
}

/** New accounts and guest sessions: per address, and for the whole server as if it were one account. */
export function signUpLimits({ perAddress, total, windowMs }, clock) {
  const limits = new AttemptLimits({ perAccount: total, perAddress, windowMs }, clock);
  return { begin: (address) => limits.begin('', address) };
}

/**
 * Passwords, where guessers must not keep an account's owner out. An account
 * with `perAccount` failures is locked for the addresses that failed. Another
 * address may still try: one the account signed in from before always, any
 * other within `perAccount` such tries a window, so that guessing from many
 * addresses stays bounded as well.
 */
export class SignInLimits extends AttemptLimits {
  constructor(limits, clock) {
    super(limits, clock);
    this.lockedTries = new AttemptLimiter({ max: limits.perAccount, windowMs: limits.windowMs, now: clock });
    /** @type {Map<string, string[]>} account -> addresses it signed in from, latest last */
    this.known = new Map();
  }

  /** Answers {succeeded()}, to be called when the password was right. */
  begin(account, address) {
    this.address.check([address]);
    const takeBack = [];
    const lockedMs = this.account.waitMs(account);
    if (lockedMs > 0) {
      if (this.address.hasRecent(address)) throw tooManyAttempts(lockedMs);
      if (!this.known.get(account)?.includes(address)) {
        this.lockedTries.check([account]);
        takeBack.push(this.lockedTries.record([account]));
      }
    }
    takeBack.push(this.account.record([account]), this.address.record([address]));
    return {
      succeeded: () => {
        takeBack.forEach((undo) => undo());
        this.account.clear([account]);
        this.lockedTries.clear([account]);
        this.remember(account, address);
      },
    };
  }

  remember(account, address) {
    const addresses = (this.known.get(account) ?? []).filter((a) => a !== address).slice(1 - KNOWN_PER_ACCOUNT);
    this.known.delete(account);
    this.known.set(account, [...addresses, address]);
    if (this.known.size > MAX_KEYS) this.known.delete(this.known.keys().next().value);
  }
}

/** Per account and per address: a person who mistypes is not stopped, a guesser is. */
export const DEFAULT_LIMITS = {
  signIn: { perAccount: 5, perAddress: 20, windowMs: 15 * 60_000 },
  pairingCode: { perAccount: 10, perAddress: 30, windowMs: 15 * 60_000 },
  signUp: { perAddress: 10, total: 100, windowMs: 60 * 60_000 },
};
