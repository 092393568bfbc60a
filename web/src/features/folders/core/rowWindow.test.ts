import { describe, expect, it } from 'vitest';
import { rowWindow } from './rowWindow';

describe('rowWindow', () => {
  it.each([
    // view top, view bottom, rows, pitch, overscan -> first, last
    { name: 'list starting in view', at: [0, 540, 10_000, 54, 2], want: { first: 0, last: 12 } },
    { name: 'list scrolled into its middle', at: [54 * 5000, 54 * 5010, 10_000, 54, 2], want: { first: 4998, last: 5012 } },
    { name: 'a partly shown row counts', at: [27, 81, 10_000, 54, 0], want: { first: 0, last: 2 } },
    { name: 'the end of the list', at: [54 * 9995, 54 * 10_010, 10_000, 54, 3], want: { first: 9992, last: 10_000 } },
    { name: 'list below the view', at: [-1000, -500, 100, 54, 2], want: { first: 0, last: 0 } },
    { name: 'list above the view', at: [10_000, 10_500, 100, 54, 2], want: { first: 100, last: 100 } },
    { name: 'no rows', at: [0, 500, 0, 54, 2], want: { first: 0, last: 0 } },
    { name: 'a view of no height', at: [100, 100, 100, 54, 2], want: { first: 0, last: 0 } },
  ])('$name', ({ at, want }) => {
    const [top, bottom, count, pitch, overscan] = at;
    expect(rowWindow(top, bottom, count, pitch, overscan)).toEqual(want);
  });
});
