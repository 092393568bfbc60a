import { describe, expect, it } from 'vitest';
import { FakeClock } from '../testing/fakeClock';
import { DeadlineTimer } from './deadlineTimer';

describe('DeadlineTimer', () => {
  it('runs once at the last deadline of a burst, arming few clock timers', async () => {
    const clock = new FakeClock(0);
    let armed = 0;
    const counting = { ...clock, setTimeout: (fn: () => void, ms: number) => (armed++, clock.setTimeout(fn, ms)) };
    const runs: number[] = [];
    const t = new DeadlineTimer(counting, () => runs.push(clock.now()));
    for (let i = 0; i < 1000; i++) {
      t.runIn(500);
      await clock.advance(1);
    }
    expect(t.pending).toBe(true);
    await clock.advance(498);
    expect(runs).toEqual([]);
    await clock.advance(1);
    expect(runs).toEqual([1499]);
    expect(t.pending).toBe(false);
    // One clock timer per quiet period the burst spans, not one per event.
    expect(armed).toBeLessThanOrEqual(4);
  });

  it('moves to an earlier deadline at once, and cancels', async () => {
    const clock = new FakeClock(0);
    const runs: number[] = [];
    const t = new DeadlineTimer(clock, () => runs.push(clock.now()));
    t.runAt(1000);
    t.runAt(200);
    await clock.advance(200);
    expect(runs).toEqual([200]);
    t.runIn(100);
    t.cancel();
    await clock.advance(1000);
    expect(runs).toEqual([200]);
  });
});
