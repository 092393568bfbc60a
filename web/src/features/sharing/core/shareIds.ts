/** Milliseconds since the epoch, "-", and 7 random base-36 digits. */
export function makeShareId(now: number, random: () => number = Math.random): string {
  let suffix = '';
  for (let i = 0; i < 7; i++) suffix += Math.floor(random() * 36).toString(36);
  return `${String(Math.floor(now))}-${suffix}`;
}
