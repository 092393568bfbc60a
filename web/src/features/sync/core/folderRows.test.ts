import { describe, expect, it } from 'vitest';
import { FolderRows, MAX_ROW_UPDATE_MS, ROW_UPDATE_MS } from './folderRows';
import type { FileState } from './types';

const row = (id: string, over: Partial<FileState> = {}): FileState => ({ id, name: id, size: 1, status: 'synced', updatedAt: '2025-01-01T00:00:00.000Z', ...over });

function rowsWithFakeClock() {
  let now = 0;
  const timers = new Map<number, { at: number; fn: () => void }>();
  let next = 1;
  const clock = {
    now: () => now,
    setTimeout: (fn: () => void, ms: number) => (timers.set(next, { at: now + ms, fn }), next++),
    clearTimeout: (h: unknown) => void timers.delete(h as number),
    setInterval: () => 0,
    clearInterval: () => {},
  };
  const rows = new FolderRows({
    clock: clock as never,
    bindings: { get: () => undefined, mayReceive: () => true } as never,
    store: { load: () => new Map() } as never,
    isOpen: () => true,
    downloadRunning: () => false,
  });
  const heard: FileState[][] = [];
  rows.onUpdate = (_d, _f, r) => heard.push(r);
  const advance = (ms: number) => {
    now += ms;
    for (const [h, t] of [...timers]) if (t.at <= now) (timers.delete(h), t.fn());
  };
  return { rows, heard, advance };
}

describe('folder rows reaching the page', () => {
  it('sends rows rebuilt alike (a periodic resync) to nobody, and a changed folder with the unchanged rows as they were', () => {
    const { rows, heard } = rowsWithFakeClock();
    rows.replace('d', 1, [row('a'), row('b')]);
    rows.replace('d', 1, [row('a'), row('b')]);
    expect(heard).toHaveLength(1);
    rows.replace('d', 1, [row('b'), row('a', { updatedAt: '2025-02-01T00:00:00.000Z' }), row('c')]);
    expect(heard).toHaveLength(2);
    const [before, after] = heard;
    expect(after[0]).toBe(before[1]);
    expect(after[1]).not.toBe(before[0]);
    expect(after.map((r) => r.id)).toEqual(['b', 'a', 'c']);
    rows.replace('d', 1, [row('b')]);
    expect(heard[2]).toEqual([row('b')]);
  });

  it('still delivers a pending progress update when the rows rebuilt alike replace it', () => {
    const { rows, heard, advance } = rowsWithFakeClock();
    rows.replace('d', 1, [row('a')]);
    rows.setStatus('d', 1, 'a', 'downloading', 50);
    rows.replace('d', 1, [row('a', { status: 'downloading', progress: 50 })]);
    expect(heard.map((r) => r[0].status)).toEqual(['synced', 'downloading']);
    advance(ROW_UPDATE_MS * 2);
    expect(heard).toHaveLength(2);
  });
});

describe('progress reaching the page', () => {
  it.each([
    { rows: 10, every: ROW_UPDATE_MS },
    { rows: 10_000, every: MAX_ROW_UPDATE_MS },
  ])('a folder of $rows rows hears of progress once per $every ms', ({ rows: count, every }) => {
    const { rows, heard, advance } = rowsWithFakeClock();
    rows.replace('d', 1, Array.from({ length: count }, (_, i) => row(`f${i}`)));
    rows.setStatus('d', 1, 'f0', 'downloading', 10);
    rows.setStatus('d', 1, 'f1', 'downloading', 20);
    advance(every - 1);
    expect(heard).toHaveLength(1);
    advance(1);
    expect(heard).toHaveLength(2);
    expect(heard[1].slice(0, 2).map((r) => r.progress)).toEqual([10, 20]);
  });

  it('brings nothing for a chunk that leaves the row as it reads (a large file moves its percent every few chunks)', () => {
    const { rows, heard, advance } = rowsWithFakeClock();
    rows.replace('d', 1, [row('big')]);
    rows.setStatus('d', 1, 'big', 'downloading', 3);
    advance(ROW_UPDATE_MS);
    for (let chunk = 0; chunk < 20; chunk++) {
      rows.setStatus('d', 1, 'big', 'downloading', 3);
      advance(ROW_UPDATE_MS);
    }
    rows.setStatus('d', 1, 'big', 'downloading', 4);
    advance(ROW_UPDATE_MS);
    expect(heard.map((r) => r[0].progress)).toEqual([undefined, 3, 4]);
  });

  it('moves a transfer on at most once a second, and shows its end at once', () => {
    const { rows, heard, advance } = rowsWithFakeClock();
    rows.replace('d', 1, [row('big')]);
    rows.setStatus('d', 1, 'big', 'downloading', 0);
    advance(ROW_UPDATE_MS);
    for (let percent = 1; percent <= 25; percent++) {
      rows.setStatus('d', 1, 'big', 'downloading', percent);
      advance(ROW_UPDATE_MS);
    }
    const shown = () => heard.slice(1).map((r) => `${r[0].status} ${r[0].progress ?? ''}`.trim());
    expect(shown()).toEqual(['downloading 0', 'downloading 10', 'downloading 20']);
    rows.setStatus('d', 1, 'big', 'synced');
    advance(ROW_UPDATE_MS);
    expect(shown()).toEqual(['downloading 0', 'downloading 10', 'downloading 20', 'synced']);
  });
});

describe('a large folder rebuilt often', () => {
  it('reaches the page at once, then at most once a second with the latest rows', () => {
    const { rows, heard, advance } = rowsWithFakeClock();
    const many = (tag: string) => Array.from({ length: 10_000 }, (_, i) => row(`f${i}`, { updatedAt: tag }));
    rows.replace('d', 1, many('one'));
    expect(heard).toHaveLength(1);
    advance(300);
    rows.replace('d', 1, many('two'));
    advance(300);
    rows.replace('d', 1, many('three'));
    expect(heard).toHaveLength(1);
    advance(MAX_ROW_UPDATE_MS - 600);
    expect(heard.map((r) => r[0].updatedAt)).toEqual(['one', 'three']);
    advance(5_000);
    expect(heard).toHaveLength(2);
    rows.replace('d', 1, many('four'));
    expect(heard.map((r) => r[0].updatedAt)).toEqual(['one', 'three', 'four']);
  });
});
