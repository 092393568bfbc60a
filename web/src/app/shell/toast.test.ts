import { describe, expect, it, vi } from 'vitest';
import { ToastLine } from './toast';

describe('ToastLine', () => {
  it('replaces the shown message and clears 2,600 ms after each call, whatever it holds then', () => {
    vi.useFakeTimers();
    try {
      const line = new ToastLine();
      line.show('first');
      vi.advanceTimersByTime(2000);
      line.show('second');
      expect(line.current()?.message).toBe('second');
      vi.advanceTimersByTime(599);
      expect(line.current()?.message).toBe('second');
      vi.advanceTimersByTime(1);
      expect(line.current()).toBeNull();
      vi.advanceTimersByTime(5000);
      expect(line.current()).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('gives every call its own serial', () => {
    const line = new ToastLine({ setTimeout: () => undefined });
    line.show('same');
    const first = line.current()?.serial;
    line.show('same');
    expect(line.current()?.serial).not.toBe(first);
  });
});
