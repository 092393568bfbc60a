import { describe, expect, it, vi } from 'vitest';
import { settleStartupTasks, silenceConsole } from './startPage';

describe('start of the page', () => {
  it('switches log, debug and info off and keeps warnings and errors', () => {
    const warn = vi.fn();
    const error = vi.fn();
    const target = { log: vi.fn(), debug: vi.fn(), info: vi.fn(), warn, error };
    const { log } = target;
    silenceConsole(target);
    target.log('x');
    target.debug('x');
    target.info('x');
    expect(log).not.toHaveBeenCalled();
    expect(target.warn).toBe(warn);
    expect(target.error).toBe(error);
  });

  it('waits for every start-up task, whether it resolves, rejects or throws', async () => {
    const finished: string[] = [];
    await settleStartupTasks([
      async () => void finished.push('ok'),
      async () => {
        finished.push('rejected');
        throw new Error('probe failed');
      },
      () => {
        throw new Error('sync throw');
      },
    ]);
    expect(finished).toEqual(['ok', 'rejected']);
  });
});
