import { describe, expect, it } from 'vitest';
import { ViewerInput } from './viewerInput';
import { DoubleClickFilter } from './clickDedupe';
import { HeldKeys } from './heldKeys';
import { buttonName, containedBox, pointerFraction } from './pointer';
import { RateLimiter } from './rateLimiter';
import { TouchGestures, type TouchPoint } from './touch';
import { WheelNotches, wheelPixels } from './wheel';

describe('pointer mapping', () => {
  const box = { left: 100, top: 50, width: 800, height: 450 };
  it.each([
    ['centre', 500, 275, 0.5, 0.5],
    ['top-left corner', 100, 50, 0, 0],
    ['bottom-right corner', 900, 500, 1, 1],
  ])('%s of the picture', (_name, cx, cy, x, y) => {
    expect(pointerFraction(box, cx, cy)).toEqual({ x, y });
  });

  it('refers to the whole picture when it is scrolled (box partly off screen)', () => {
    expect(pointerFraction({ left: -960, top: -540, width: 1920, height: 1080 }, 0, 0)).toEqual({ x: 0.5, y: 0.5 });
  });

  it('finds the letterboxed picture inside a contained video element', () => {
    const box = containedBox({ left: 0, top: 0, width: 1000, height: 1000 }, 1920, 1080);
    expect([box.left, box.top, box.width, box.height].map((v) => Math.round(v * 100) / 100 + 0)).toEqual([0, 218.75, 1000, 562.5]);
  });

  it('names buttons', () => {
    expect([0, 1, 2, 3].map(buttonName)).toEqual(['left', 'middle', 'right', 'middle']);
  });
});

describe('rate limiter', () => {
  it('lets a full bucket of 120 through plus 12 refilled in 100 ms out of 200 moves', () => {
    let now = 0;
    const limiter = new RateLimiter(() => now);
    now = 5_000;
    let sent = 0;
    for (let i = 0; i < 200; i++) {
      now = 5_000 + (i * 100) / 200;
      if (limiter.take()) sent++;
    }
    expect(sent).toBeGreaterThanOrEqual(131);
    expect(sent).toBeLessThanOrEqual(132);
  });
});

describe('touch gestures', () => {
  const at = (x: number, y: number): TouchPoint => ({ x, y, clientX: x * 1000, clientY: y * 1000 });

  it('turns a second tap within 300 ms into a double click, but not a third', () => {
    let now = 1_000;
    const touch = new TouchGestures(() => now);
    const kinds = (out: Array<{ event_type: string }>) => out.map((m) => m.event_type);
    expect(kinds(touch.start([at(0.2, 0.2)]))).toEqual(['mousedown']);
    touch.end();
    now += 250;
    expect(kinds(touch.start([at(0.2, 0.2)]))).toEqual(['dblclick', 'mousedown']);
    now += 250;
    expect(kinds(touch.start([at(0.2, 0.2)]))).toEqual(['mousedown']);
    expect(touch.end()).toEqual([{ event_type: 'mouseup', button: 'left', x: 0.2, y: 0.2 }]);
  });

  it('sends two fingers moving apart by 20 px as a wheel of -20 at the last one-finger position', () => {
    const touch = new TouchGestures(() => 0);
    touch.start([at(0.3, 0.4)]);
    const finger = (cx: number) => ({ x: 0, y: 0, clientX: cx, clientY: 0 });
    touch.start([finger(100), finger(200)]);
    expect(touch.move([finger(100), finger(203)])).toEqual([]);
    expect(touch.move([finger(90), finger(210)])).toEqual([{ event_type: 'wheel', x: -20, y: 0, posX: 0.3, posY: 0.4 }]);
  });
});

describe('wheel notches', () => {
  it('keeps the remainder between events and converts both axes', () => {
    const wheel = new WheelNotches();
    expect(wheel.convert(60, 0)).toEqual({ vertical: 0, horizontal: 0 });
    expect(wheel.convert(60, -250)).toEqual({ vertical: 1, horizontal: -2 });
    expect(wheel.convert(80, 0)).toEqual({ vertical: 1, horizontal: 0 });
    expect(wheel.convert(-100, 0)).toEqual({ vertical: -1, horizontal: 0 });
  });

  it('reads lines and pages as pixels', () => {
    expect([wheelPixels(3, 0), wheelPixels(3, 1), wheelPixels(1, 2)]).toEqual([3, 120, 800]);
  });
});

describe('double-click filter', () => {
  const run = (events: Array<[string, string]>) => {
    let now = 0;
    const filter = new DoubleClickFilter(() => (now += 50));
    return events.map(([type, button]) => filter.accept(type, button));
  };

  it('drops a dblclick that follows two clicks of the same button', () => {
    const out = run([['mousedown', 'left'], ['mouseup', 'left'], ['mousedown', 'left'], ['mouseup', 'left'], ['dblclick', 'left']]);
    expect(out).toEqual([true, true, true, true, false]);
  });

  it.each<[string, Array<[string, string]>]>([
    ['after one click (a double tap)', [['mousedown', 'left'], ['mouseup', 'left'], ['dblclick', 'left']]],
    ['of another button', [['mousedown', 'left'], ['mouseup', 'left'], ['mousedown', 'left'], ['mouseup', 'left'], ['dblclick', 'right']]],
    ['alone', [['dblclick', 'left']]],
  ])('keeps a dblclick %s', (_name, events) => {
    expect(run(events).at(-1)).toBe(true);
  });
});

describe('held keys', () => {
  it('answers each key still down once, by code', () => {
    const keys = new HeldKeys();
    keys.down({ key: 'Shift', code: 'ShiftLeft' });
    keys.down({ key: 'a', code: 'KeyA' });
    keys.down({ key: 'A', code: 'KeyA' });
    keys.up({ key: 'Shift', code: 'ShiftLeft' });
    expect(keys.drain()).toEqual([{ key: 'A', code: 'KeyA' }]);
    expect(keys.drain()).toEqual([]);
  });
});

describe('viewer input', () => {
  const world = () => {
    const sent: Array<Record<string, unknown>> = [];
    let locked = false;
    let open = true;
    const input = new ViewerInput(
      (m) => {
        if (!open) return false;
        sent.push(m as unknown as Record<string, unknown>);
        return true;
      },
      () => 0,
      () => locked,
    );
    return { sent, input, lock: (v: boolean) => (locked = v), setOpen: (v: boolean) => (open = v) };
  };

  it('sends nothing while locked, and releases the keys it still holds when it locks', () => {
    const w = world();
    expect(w.input.key('keydown', { key: 'Control', code: 'ControlLeft' })).toBe(true);
    w.input.key('keydown', { key: 'c', code: 'KeyC' });
    w.input.key('keyup', { key: 'c', code: 'KeyC' });
    w.lock(true);
    expect(w.input.key('keydown', { key: 'v', code: 'KeyV' })).toBe(false);
    w.input.move({ x: 0.1, y: 0.1 });
    w.input.releaseHeldKeys();
    expect(w.sent.map((m) => `${m.event_type}:${m.code}`)).toEqual(['keydown:ControlLeft', 'keydown:KeyC', 'keyup:KeyC', 'keyup:ControlLeft']);
  });

  it('does not count a key as held when it could not be sent', () => {
    const w = world();
    w.setOpen(false);
    expect(w.input.key('keydown', { key: 'a', code: 'KeyA' })).toBe(false);
    w.setOpen(true);
    w.input.releaseHeldKeys();
    expect(w.sent).toEqual([]);
  });

  it('sends wheel lines as pixels with the pointer position', () => {
    const w = world();
    w.input.wheel(0, 3, 1, { x: 0.5, y: 0.25 });
    expect(w.sent).toEqual([{ event_type: 'wheel', x: 120, y: 0, posX: 0.5, posY: 0.25 }]);
  });
});
