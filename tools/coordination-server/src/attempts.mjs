import { HttpError } from './errors.mjs';

/**
 * Counts failed attempts (wrong passwords, unknown pairing codes) per key, such
 * as an account or an address, over a sliding window. A key that reached
 * `max` failures is refused until its oldest failure leaves the window.
 */
export class AttemptLimiter {
  /** @param {{max: number, windowMs: number, now?: () => number}} options */
  constructor({ max, windowMs, now = Date.now }) {
    this.max = max;
    this.windowMs = windowMs;
    this.now = now;
    /** @type {Map<string, number[]>} key -> failure times, oldest first */
    this.failures = new Map();
  }

  recent(key) {
    const since = this.now() - this.windowMs;
    const times = (this.failures.get(key) ?? []).filter((t) => t > since);
    if (times.length) this.failures.set(key, times);
    else this.failures.delete(key);
    return times;
  }

  /** Throws 429 when any key is spent; the message says when to try again. */
  check(keys) {
    for (const key of keys) {
      const times = this.recent(key);
      if (times.length < this.max) continue;
      const waitMs = times[0] + this.windowMs - this.now();
      const minutes = Math.max(1, Math.ceil(waitMs / 60_000));
      throw new HttpError(429, `Too many attempts; try again in ${minutes} minute${minutes === 1 ? '' : 's'}`);
    }
  }

  fail(keys) {
    const t = this.now();
    for (const key of keys) this.failures.set(key, [...this.recent(key), t]);
    // Keys of a scan over many addresses must not grow without end.
    if (this.failures.size > 50_000) for (const key of [...this.failures.keys()].slice(0, 10_000)) this.failures.delete(key);
  }

  clear(keys) {
    for (const key of keys) this.failures.delete(key);
  }
}

/** One limiter per account and one per address for a kind of attempt. */
export function limiterPair({ perAccount, perAddress, windowMs }, clock) {
  return {
    account: new AttemptLimiter({ max: perAccount, windowMs, now: clock }),
    address: new AttemptLimiter({ max: perAddress, windowMs, now: clock }),
    check(account, address) {
      this.account.check([account]);
      this.address.check([address]);
    },
    fail(account, address) {
      this.account.fail([account]);
      this.address.fail([address]);
    },
  };
}

/** Per account and per address: a person who mistypes is not stopped, a guesser is. */
export const DEFAULT_LIMITS = {
  signIn: { perAccount: 5, perAddress: 20, windowMs: 15 * 60_000 },
  pairingCode: { perAccount: 10, perAddress: 30, windowMs: 15 * 60_000 },
};
