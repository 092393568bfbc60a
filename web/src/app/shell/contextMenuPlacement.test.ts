import { describe, expect, it } from 'vitest';
import { isEditableTarget, placeContextMenu } from './contextMenuPlacement';

describe('placeContextMenu', () => {
  it.each([
    [[100, 100], false, { x: 100, y: 100 }],
    [[1170, 750], false, { x: 1180 - 192 - 8, y: 760 - 44 - 8 }],
    [[2, 3], false, { x: 8, y: 8 }],
    [[988, 716], false, { x: 988, y: 716 }],
    [[500, 100], true, { x: 500, y: 100 }],
    [[50, 100], true, { x: 200, y: 100 }],
    [[1179, 100], true, { x: 1172, y: 100 }],
  ] as const)('pointer %j rtl %s', ([x, y], rtl, placed) => {
    expect(placeContextMenu(x, y, 1180, 760, rtl)).toEqual(placed);
  });
});

describe('isEditableTarget', () => {
  const at = (matches: boolean) => ({ closest: () => (matches ? {} : null) });
  it('tells text fields and what lies inside them from the rest', () => {
    expect(isEditableTarget(at(true))).toBe(true);
    expect(isEditableTarget(at(false))).toBe(false);
    expect(isEditableTarget(null)).toBe(false);
    expect(isEditableTarget({})).toBe(false);
  });
});
