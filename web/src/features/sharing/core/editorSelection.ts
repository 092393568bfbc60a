// The screenshot editor's selection and its mapping onto the screenshot's pixels.

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Both sides above 5 CSS pixels. */
export function isValidSelection(selection: Rect | null): selection is Rect {
  return selection !== null && selection.w > 5 && selection.h > 5;
}

/** The rectangle between the drag's start and the pointer, whichever way it went. */
export function selectionBetween(start: { x: number; y: number }, pointer: { x: number; y: number }): Rect {
  return {
    x: Math.min(start.x, pointer.x),
    y: Math.min(start.y, pointer.y),
    w: Math.abs(pointer.x - start.x),
    h: Math.abs(pointer.y - start.y),
  };
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** The selection in the screenshot's pixels, kept inside the picture. */
export function regionInPicture(selection: Rect, box: Rect, pictureWidth: number, pictureHeight: number): Rect {
  const sx = pictureWidth / box.w;
  const sy = pictureHeight / box.h;
  const x0 = Math.round((selection.x - box.x) * sx);
  const y0 = Math.round((selection.y - box.y) * sy);
  const w0 = Math.round(selection.w * sx);
  const h0 = Math.round(selection.h * sy);
  const x = clamp(x0, 0, pictureWidth - 1);
  const y = clamp(y0, 0, pictureHeight - 1);
  return { x, y, w: clamp(w0, 1, pictureWidth - x), h: clamp(h0, 1, pictureHeight - y) };
}
