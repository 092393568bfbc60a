/** Time left until an automatic deletion, in the two largest units. */
export function formatCountdown(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  const days = Math.floor(s / 86_400);
  const hours = Math.floor((s % 86_400) / 3_600);
  const minutes = Math.floor((s % 3_600) / 60);
  const seconds = s % 60;
  if (days > 0) return `${days}d ${hours}h`;
  if (hours > 0) return `${hours}h ${minutes}m`;
  if (minutes > 0) return `${minutes}m ${seconds}s`;
  return `${seconds}s`;
}

/** What the countdown badge says: a text, "soon", or nothing for an unreadable date. */
export function countdownState(expiresAt: string, now: number): { kind: 'left'; text: string } | { kind: 'soon' } | null {
  const at = Date.parse(expiresAt);
  if (!Number.isFinite(at)) return null;
  const left = at - now;
  return left <= 0 ? { kind: 'soon' } : { kind: 'left', text: formatCountdown(left) };
}
