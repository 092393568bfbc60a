import type { Clock, TimerHandle } from '../lib/clock';

interface Timer {
  id: number;
  due: number;
  fn: () => void;
  every?: number;
}

/** Lets every pending promise callback run. */
export const flush = (): Promise<void> => new Promise((r) => setImmediate(r));

/** Manual clock: time moves only through advance(), which runs due timers in order. */
export class FakeClock implements Clock {
  private timers = new Map<number, Timer>();
  private nextId = 1;

  constructor(public current = Date.parse('2025-01-02T03:04:05.000Z')) {}

  now = (): number => this.current;

  setTimeout = (fn: () => void, ms: number): TimerHandle => this.add(fn, ms);
  setInterval = (fn: () => void, ms: number): TimerHandle => this.add(fn, ms, Math.max(1, ms));
  clearTimeout = (h: TimerHandle): void => void this.timers.delete(h as number);
  clearInterval = (h: TimerHandle): void => void this.timers.delete(h as number);

  private add(fn: () => void, ms: number, every?: number): number {
    const id = this.nextId++;
    this.timers.set(id, { id, due: this.current + Math.max(0, ms || 0), fn, every });
    return id;
  }

  pendingCount(): number {
    return this.timers.size;
  }

  async advance(ms: number): Promise<void> {
    const target = this.current + ms;
    await flush();
    for (let fired = 0; ; fired++) {
      if (fired > 1_000_000) throw new Error('timers keep firing without time passing');
      let next: Timer | undefined;
      for (const t of this.timers.values()) if (t.due <= target && (!next || t.due < next.due || (t.due === next.due && t.id < next.id))) next = t;
      if (!next) break;
      this.current = Math.max(this.current, next.due);
      if (next.every) next.due += next.every;
      else this.timers.delete(next.id);
      next.fn();
      await flush();
    }
    this.current = target;
    await flush();
  }

  /** Advance in steps until the predicate holds or the time budget is spent. */
  async runUntil(pred: () => boolean, budgetMs: number, stepMs = 100): Promise<boolean> {
    for (let spent = 0; spent <= budgetMs; spent += stepMs) {
      if (pred()) return true;
      await this.advance(stepMs);
    }
    return pred();
  }
}
