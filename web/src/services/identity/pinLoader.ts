/** The PIN hashing module, fetched the first time the page needs it. */
export const loadPinModule = () => import('./pin');

export const PIN_KEY = 'nuvok.remoteControl.pin';

/** A fresh six-digit PIN, uniform over 100000..999999 (rejection sampling, no modulo bias). */
export function drawSixDigitPin(randomWord: () => number = () => crypto.getRandomValues(new Uint32Array(1))[0]): string {
  const span = 900000;
  const limit = Math.floor(0x100000000 / span) * span;
  for (;;) {
    const word = randomWord() >>> 0;
    if (word < limit) return String(100000 + (word % span));
  }
}
