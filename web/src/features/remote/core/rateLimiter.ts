// Token bucket for the controller's pointer moves, wheel steps and double clicks.

export class RateLimiter {
  private tokens: number;
  private last: number;

  constructor(
    private readonly now: () => number,
    private readonly capacity = 120,
    private readonly perSecond = 120,
  ) {
    this.tokens = capacity;
    this.last = now();
  }

  /** Takes one token when there is one; false means the event is dropped. */
  take(): boolean {
    const at = this.now();
    this.tokens = Math.min(this.capacity, this.tokens + ((at - this.last) / 1000) * this.perSecond);
    this.last = at;
    if (this.tokens < 1) return false;
    this.tokens -= 1;
    return true;
  }
}
