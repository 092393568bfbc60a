import { describe, expect, it } from 'vitest';
import { ringAround, type Box } from './blurRing';

const area = (boxes: Box[]) => boxes.reduce((sum, b) => sum + b.width * b.height, 0);
const covers = (boxes: Box[], x: number, y: number) => boxes.filter((b) => x >= b.left && x < b.left + b.width && y >= b.top && y < b.top + b.height).length;

describe('the blur around a dialog', () => {
  it('covers every point of the window outside the dialog and its corners once, and nothing deeper inside', () => {
    const dialog = { left: 140, top: 48, width: 900, height: 660 };
    const ring = ringAround(1180, 760, dialog, 16);
    for (const [x, y] of [[0, 0], [1179, 759], [139, 400], [1040, 400], [600, 47], [600, 708], [141, 49], [1038, 706]]) expect(covers(ring, x, y), `${x},${y}`).toBe(1);
    for (const [x, y] of [[156, 64], [600, 400], [1023, 691]]) expect(covers(ring, x, y), `${x},${y}`).toBe(0);
    expect(area(ring)).toBe(1180 * 760 - (900 - 32) * (660 - 32));
  });

  it('keeps only its corners\' strips for a dialog that fills the window, and the whole window for one smaller than its corners', () => {
    const sheet = ringAround(400, 700, { left: 0, top: 0, width: 400, height: 700 }, 16);
    expect(area(sheet)).toBe(400 * 700 - 368 * 668);
    expect(ringAround(400, 700, { left: 100, top: 100, width: 20, height: 300 }, 16)).toEqual([{ left: 0, top: 0, width: 400, height: 700 }]);
  });
});
