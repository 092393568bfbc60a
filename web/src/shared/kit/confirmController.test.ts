import { describe, expect, it } from 'vitest';
import { ConfirmController } from './confirmController';

describe('ConfirmController', () => {
  it('answers the open request once and closes it', async () => {
    const confirm = new ConfirmController();
    const answer = confirm.ask({ message: 'Delete?' });
    expect(confirm.current()).toEqual({ options: { message: 'Delete?' }, open: true });
    confirm.answer(true);
    confirm.answer(false);
    expect(await answer).toBe(true);
    expect(confirm.current()?.open).toBe(false);
  });

  it.each([true, false])('passes the answer %s through', async (value) => {
    const confirm = new ConfirmController();
    const answer = confirm.ask({ message: 'm' });
    confirm.answer(value);
    expect(await answer).toBe(value);
  });

  it('answers a replaced request false and keeps the newest open', async () => {
    const confirm = new ConfirmController();
    const first = confirm.ask({ message: 'first' });
    const second = confirm.ask({ message: 'second' });
    expect(await first).toBe(false);
    expect(confirm.current()?.options.message).toBe('second');
    confirm.answer(true);
    expect(await second).toBe(true);
  });

  it('ignores an answer when nothing is open and tells listeners of changes', () => {
    const confirm = new ConfirmController();
    let changes = 0;
    confirm.subscribe(() => changes++);
    confirm.answer(true);
    expect(changes).toBe(0);
    void confirm.ask({ message: 'm' });
    confirm.answer(false);
    expect(changes).toBe(2);
  });
});
