import { describe, expect, it } from 'vitest';
import { FakeClock } from '../../../shared/testing/fakeClock';
import {
  autoDeleteChoiceOf,
  autoDeleteDaysText,
  daysTextToSeconds,
  trashChoiceOf,
  trashDaysFromChoice,
  trashDaysText,
} from './retentionChoices';
import { FolderSettingsForm } from './settingsForm';
import type { FolderSettingsRecord } from './types';

function form(local = { localPath: '/home/u/Nu-Vok/A', mode: 'send_receive' as const, autoDeleteSeconds: null, trashRetentionDays: 30 }) {
  const clock = new FakeClock();
  const saved: FolderSettingsRecord[] = [];
  let refuse: Error | null = null;
  const f = new FolderSettingsForm({
    clock,
    save: async (record) => {
      if (refuse) throw refuse;
      saved.push(record);
    },
  });
  f.load(local);
  return { f, saved, clock, refuse: (e: Error | null) => (refuse = e) };
}

describe('retention choices', () => {
  it('converts choices and texts', () => {
    expect([null, 86_400, 604_800, 2_592_000, 15_552_000, 31_536_000, 100].map(autoDeleteChoiceOf)).toEqual([
      'never',
      'day',
      'week',
      'month',
      'sixMonths',
      'year',
      'custom',
    ]);
    expect([null, 0, 86_400, 43_200, 1_000].map(autoDeleteDaysText)).toEqual(['', '', '1', '0.5', '0.0116']);
    expect(['0.5', 'abc', '0', '-1', '', '2'].map(daysTextToSeconds)).toEqual([43_200, null, null, null, null, 172_800]);
    expect([null, 0, 7, 30, 90, 12].map(trashChoiceOf)).toEqual(['off', 'forever', 'days7', 'days30', 'days90', 'custom']);
    expect(trashDaysFromChoice('custom', '0.4')).toBe(1);
    expect(trashDaysFromChoice('custom', 'x')).toBeNull();
    expect(trashDaysFromChoice('off', '')).toBeNull();
    expect(trashDaysFromChoice('forever', '')).toBe(0);
    expect(trashDaysFromChoice('days30', '')).toBe(30);
    expect([0, null, 14].map(trashDaysText)).toEqual(['', '', '14']);
  });
});

describe('folder settings form', () => {
  it('loads defaults for a folder without local settings', () => {
    const { f } = form();
    f.load(null);
    expect(f.state).toEqual({ mode: 'send_receive', localPath: '', autoChoice: 'never', autoText: '', trashChoice: 'off', trashText: '' });
  });

  it('saves the local path on leaving the field exactly once, and only when changed', async () => {
    const { f, saved } = form();
    await f.leavePath();
    f.typePath('/home/u/Nu-Vok/A');
    await f.leavePath();
    expect(saved).toHaveLength(0);
    f.typePath('/data/B');
    f.typePath('/data/Bx');
    await f.leavePath();
    await f.leavePath();
    expect(saved.map((s) => s.localPath)).toEqual(['/data/Bx']);
  });

  it('lets the next leave try again after a refused path', async () => {
    const { f, saved, refuse } = form();
    f.typePath('/data/B');
    refuse(new Error('nested'));
    await expect(f.leavePath()).rejects.toThrow('nested');
    refuse(null);
    await f.leavePath();
    expect(saved.map((s) => s.localPath)).toEqual(['/data/B']);
  });

  it('a picked folder is saved at once and becomes the loaded path', async () => {
    const { f, saved } = form();
    await f.pickedPath('/picked');
    await f.leavePath();
    expect(saved.map((s) => s.localPath)).toEqual(['/picked']);
  });

  it('a folder whose location was not chosen here is saved when picked, even with the path it already names', async () => {
    const { f, saved } = form();
    await f.pickedPath('/home/u/Nu-Vok/A');
    expect(saved).toEqual([]);
    await f.pickedPath('/home/u/Nu-Vok/A', true);
    expect(saved.map((r) => r.localPath)).toEqual(['/home/u/Nu-Vok/A']);
  });

  it('auto-delete: the week preset fills 7; typing 0.5 selects custom and saves 43,200 s on leaving', async () => {
    const { f, saved } = form();
    await f.chooseAutoDelete('week');
    expect(f.state.autoText).toBe('7');
    expect(saved.at(-1)!.autoDeleteSeconds).toBe(604_800);
    f.typeAutoDays('0.5');
    expect(f.state.autoChoice).toBe('custom');
    expect(saved).toHaveLength(1);
    await f.leaveAutoDays();
    expect(saved.at(-1)!.autoDeleteSeconds).toBe(43_200);
    f.typeAutoDays('  ');
    expect(f.state.autoChoice).toBe('never');
    await f.chooseAutoDelete('never');
    expect(f.state.autoText).toBe('');
    expect(saved.at(-1)!.autoDeleteSeconds).toBeNull();
  });

  it.each([
    ['forever', '', 0],
    ['off', '', null],
    ['days7', '7', 7],
    ['days90', '90', 90],
  ] as const)('trash preset %s puts "%s" in the field and saves %s', async (choice, text, days) => {
    const { f, saved } = form();
    await f.chooseTrash(choice);
    expect(f.state.trashText).toBe(text);
    expect(saved.at(-1)!.trashRetentionDays).toBe(days);
  });

  it('trash: typing selects custom or off, saving on leaving', async () => {
    const { f, saved } = form();
    f.typeTrashDays('12');
    expect(f.state.trashChoice).toBe('custom');
    await f.leaveTrashDays();
    expect(saved.at(-1)!.trashRetentionDays).toBe(12);
    f.typeTrashDays('');
    expect(f.state.trashChoice).toBe('off');
  });

  it('shows the saved mark for 1.4 s after each save; a failed save raises and shows none', async () => {
    const { f, clock, refuse } = form();
    await f.setMode('receive_only');
    expect(f.savedVisible).toBe(true);
    await clock.advance(1_000);
    await f.setMode('send_only');
    await clock.advance(1_000);
    expect(f.savedVisible).toBe(true);
    await clock.advance(400);
    expect(f.savedVisible).toBe(false);
    refuse(new Error('down'));
    await expect(f.setMode('send_receive')).rejects.toThrow('down');
    expect(f.savedVisible).toBe(false);
  });
});
