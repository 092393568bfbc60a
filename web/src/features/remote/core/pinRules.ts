// What counts as a PIN, and how many wrong guesses a peer gets.

export const MIN_PIN_DIGITS = 4;
export const MAX_PIN_DIGITS = 6;

/** Keeps only digits, at most six. */
export function pinDigits(text: string): string {
  return text.replace(/\D+/g, '').slice(0, MAX_PIN_DIGITS);
}

export function isAcceptablePin(pin: string): boolean {
  return /^\d+$/.test(pin) && pin.length >= MIN_PIN_DIGITS && pin.length <= MAX_PIN_DIGITS;
}

const FREE_FAILURES = 3;
const FIRST_LOCK_MS = 30_000;
const LONGEST_LOCK_MS = 60 * 60_000;

interface PeerFailures {
  count: number;
  lockedUntil: number;
}

/**
 * Wrong PINs per peer: after three, the peer is locked out for 30 s, and each
 * further wrong PIN doubles the lock up to an hour. A right PIN clears the count.
 */
export class PinAttempts {
  private readonly peers = new Map<string, PeerFailures>();

  constructor(private readonly now: () => number) {}

  /** Milliseconds the peer must still wait before a PIN of theirs is checked; 0 when they may try. */
  lockedFor(peerId: string): number {
    const entry = this.peers.get(peerId);
    if (!entry) return 0;
    return Math.max(0, entry.lockedUntil - this.now());
  }

  failed(peerId: string): void {
    const entry = this.peers.get(peerId) ?? { count: 0, lockedUntil: 0 };
    entry.count += 1;
    if (entry.count >= FREE_FAILURES) {
      const lock = Math.min(LONGEST_LOCK_MS, FIRST_LOCK_MS * 2 ** (entry.count - FREE_FAILURES));
      entry.lockedUntil = this.now() + lock;
    }
    this.peers.set(peerId, entry);
  }

  succeeded(peerId: string): void {
    this.peers.delete(peerId);
  }
}
