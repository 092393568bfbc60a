// A timer whose deadline each call may move later, for quiet periods that
// every event restarts. It keeps one clock timer and re-arms it only when it
// fires before the current deadline, so a burst of thousands of events (files
// arriving, changes reported) costs a few timers rather than one per event.
import type { Clock, TimerHandle } from './clock';

export class DeadlineTimer {
  private handle: TimerHandle | undefined;
  /** When the armed clock timer fires. */
  private armedAt = 0;
  /** When `run` is due. */
  private dueAt = 0;

  constructor(
    private readonly clock: Pick<Clock, 'now' | 'setTimeout' | 'clearTimeout'>,
    private readonly run: () => void,
  ) {}

  get pending(): boolean {
    return this.handle !== undefined;
  }

  /** Run at `at` (the clock's time), or at a later deadline set before then. */
  runAt(at: number): void {
    this.dueAt = at;
    if (this.handle !== undefined) {
      if (at >= this.armedAt) return;
      this.clock.clearTimeout(this.handle);
    }
    this.arm(at);
  }

  runIn(ms: number): void {
    this.runAt(this.clock.now() + ms);
  }

  cancel(): void {
    if (this.handle === undefined) return;
    this.clock.clearTimeout(this.handle);
    this.handle = undefined;
  }

  private arm(at: number): void {
    this.armedAt = at;
    this.handle = this.clock.setTimeout(() => {
      this.handle = undefined;
      if (this.dueAt > this.clock.now()) return this.arm(this.dueAt);
      this.run();
    }, Math.max(0, at - this.clock.now()));
  }
}
