import { describe, expect, it } from 'vitest';
import { isValidSelection, regionInPicture, selectionBetween } from './editorSelection';

describe('screenshot editor selection', () => {
  it.each([
    [{ x: 0, y: 0, w: 6, h: 6 }, true],
    [{ x: 0, y: 0, w: 5, h: 5 }, false],
    [{ x: 0, y: 0, w: 6, h: 5 }, false],
    [{ x: 0, y: 0, w: 5, h: 6 }, false],
    [null, false],
  ])('%j is valid: %s', (selection, valid) => {
    expect(isValidSelection(selection)).toBe(valid);
  });

  it('gives the same rectangle whichever way the drag went', () => {
    expect(selectionBetween({ x: 50, y: 40 }, { x: 10, y: 60 })).toEqual({ x: 10, y: 40, w: 40, h: 20 });
    expect(selectionBetween({ x: 10, y: 60 }, { x: 50, y: 40 })).toEqual({ x: 10, y: 40, w: 40, h: 20 });
  });

  const box = { x: 0, y: 0, w: 1280, h: 720 };
  it.each([
    ['the worked example', { x: 10, y: 20, w: 100, h: 50 }, 3840, 2160, { x: 30, y: 60, w: 300, h: 150 }],
    ['6 x 6 at the picture own size', { x: 3, y: 3, w: 6, h: 6 }, 1280, 720, { x: 3, y: 3, w: 6, h: 6 }],
    ['6 x 6 over a three times larger picture', { x: 3, y: 3, w: 6, h: 6 }, 3840, 2160, { x: 9, y: 9, w: 18, h: 18 }],
    ['a selection past the right and bottom edges', { x: 1200, y: 700, w: 200, h: 100 }, 3840, 2160, { x: 3600, y: 2100, w: 240, h: 60 }],
    ['a selection starting outside the picture', { x: -20, y: 800, w: 10, h: 10 }, 1280, 720, { x: 0, y: 719, w: 10, h: 1 }],
  ])('maps %s', (_, selection, width, height, region) => {
    expect(regionInPicture(selection, box, width, height)).toEqual(region);
  });
});
