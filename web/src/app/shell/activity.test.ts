import { describe, expect, it, vi } from 'vitest';
import { ActivityTracker, badgeText, presentBadge, type ActivityDeps } from './activity';

function tracker(overrides: Partial<ActivityDeps> = {}) {
  let now = 10_000;
  const showWindow = vi.fn();
  const deps: ActivityDeps = {
    now: () => now,
    isAway: () => false,
    popupOnActivity: () => true,
    taskbarBadge: () => true,
    showWindow,
    ...overrides,
  };
  return { activity: new ActivityTracker(deps), showWindow, advance: (ms: number) => (now += ms) };
}

describe('notifyActivity', () => {
  it.each([
    // away, popup, badge, has showWindow → count, window shown
    [true, true, true, true, 1, true],
    [false, true, true, true, 1, true],
    [true, false, true, true, 1, false],
    [false, false, true, true, 0, false],
    [true, true, false, true, 0, true],
    [true, true, true, false, 1, false],
  ])('away %s popup %s badge %s showWindow %s', (away, popup, badge, hasShow, count, shown) => {
    const { activity, showWindow } = tracker({
      isAway: () => away,
      popupOnActivity: () => popup,
      taskbarBadge: () => badge,
      ...(hasShow ? {} : { showWindow: undefined }),
    });
    activity.notify();
    expect(activity.unseen).toBe(count);
    expect(showWindow.mock.calls.length > 0).toBe(shown);
  });

  it('adds the given count and ignores zero', () => {
    const { activity } = tracker();
    activity.notify(3);
    activity.notify(0);
    expect(activity.unseen).toBe(3);
  });

  it('a focus within 900 ms of a bump keeps the count; a later focus or any press clears it', () => {
    const { activity, advance } = tracker({ isAway: () => true });
    activity.notify();
    advance(899);
    activity.focused();
    expect(activity.unseen).toBe(1);
    advance(1);
    activity.focused();
    expect(activity.unseen).toBe(0);
    activity.notify();
    activity.interacted();
    expect(activity.unseen).toBe(0);
  });

  it('nothing resets while held by the screenshot editor', () => {
    const { activity, advance } = tracker();
    activity.notify(2);
    activity.holdResets(true);
    advance(5000);
    activity.focused();
    activity.interacted();
    expect(activity.unseen).toBe(2);
    activity.holdResets(false);
    activity.interacted();
    expect(activity.unseen).toBe(0);
  });

  it('is held while the screenshot flow holds a screenshot', () => {
    const { activity } = tracker();
    let shot: object | null = null;
    const listeners = new Set<() => void>();
    const flow = { current: () => shot, subscribe: (l: () => void) => (listeners.add(l), () => void listeners.delete(l)) };
    activity.holdWhile(flow);
    const show = (next: object | null) => {
      shot = next;
      for (const l of listeners) l();
    };
    activity.notify(3);
    show({ canvas: 'c' });
    activity.interacted();
    expect(activity.unseen).toBe(3);
    show(null);
    activity.interacted();
    expect(activity.unseen).toBe(0);
  });

  it('turning the taskbar badge off clears the count', () => {
    let badge = true;
    const { activity } = tracker({ taskbarBadge: () => badge });
    activity.notify(4);
    activity.prefsChanged();
    expect(activity.unseen).toBe(4);
    badge = false;
    activity.prefsChanged();
    expect(activity.unseen).toBe(0);
  });
});

describe('trackSyncedFiles', () => {
  const rows = (n: number, status = 'synced', stamp = '2026-01-01T00:00:00.000Z') =>
    Array.from({ length: n }, (_, i) => ({ id: `f${i}.txt`, updatedAt: stamp, status }));

  it('records the first update of a folder without counting, then counts newly synced versions', () => {
    const { activity } = tracker();
    activity.trackSyncedFiles('dev', 1, rows(10));
    expect(activity.unseen).toBe(0);
    const later = rows(10);
    later[3] = { ...later[3], updatedAt: '2026-01-02T00:00:00.000Z' };
    activity.trackSyncedFiles('dev', 1, later);
    expect(activity.unseen).toBe(1);
    activity.trackSyncedFiles('dev', 1, later);
    expect(activity.unseen).toBe(1);
  });

  it('counts a file once it turns synced and keeps folders of different devices apart', () => {
    const { activity } = tracker();
    activity.trackSyncedFiles('a', 1, rows(2, 'downloading'));
    activity.trackSyncedFiles('b', 1, rows(2));
    activity.trackSyncedFiles('a', 1, rows(2));
    expect(activity.unseen).toBe(2);
  });
});

describe('presentBadge', () => {
  it.each([
    [3, true, 3, '(3) Nu-Vok'],
    [3, false, 0, 'Nu-Vok'],
    [0, true, 0, 'Nu-Vok'],
  ])('count %i with badge %s', (count, badge, shown, title) => {
    const setBadgeCount = vi.fn(async () => {});
    const setTitle = vi.fn();
    presentBadge(count, { taskbarBadge: () => badge, setBadgeCount, setTitle });
    expect(setBadgeCount).toHaveBeenCalledWith(shown);
    expect(setTitle).toHaveBeenCalledWith(title);
  });

  it('still sets the title without a native badge and logs a refused badge', async () => {
    const setTitle = vi.fn();
    presentBadge(2, { taskbarBadge: () => true, setTitle });
    expect(setTitle).toHaveBeenCalledWith('(2) Nu-Vok');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    presentBadge(1, { taskbarBadge: () => true, setBadgeCount: () => Promise.reject(new Error('x')), setTitle });
    await Promise.resolve();
    await Promise.resolve();
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });

  it.each([
    [7, '7'],
    [99, '99'],
    [100, '99+'],
    [120, '99+'],
  ])('logo counter for %i is %s', (count, text) => {
    expect(badgeText(count)).toBe(text);
  });
});
