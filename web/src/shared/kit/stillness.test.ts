import { describe, expect, it } from 'vitest';
import { dialogOpen, holdDialogOpen } from './stillness';

describe('open dialogs', () => {
  it('count until the last one closes, each close counted once', () => {
    expect(dialogOpen()).toBe(false);
    const settings = holdDialogOpen();
    const confirm = holdDialogOpen();
    confirm();
    confirm();
    expect(dialogOpen()).toBe(true);
    settings();
    expect(dialogOpen()).toBe(false);
    settings();
    expect(dialogOpen()).toBe(false);
    const again = holdDialogOpen();
    expect(dialogOpen()).toBe(true);
    again();
  });
});
