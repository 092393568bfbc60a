// Where a dialog's backdrop blurs. The blur covers the window around the
// dialog, not the part the dialog hides: a blur over the whole window is drawn
// again, all of it, for every change anywhere in the window (a file list that
// updates every second while a folder syncs), and in software rendering that
// cost more than everything else the window draws.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * The parts of a `width` × `height` window around `dialog`, each reaching
 * `inset` pixels into it so that its rounded corners still show the blur
 * behind them; the whole window when the dialog leaves no inside.
 */
export function ringAround(width: number, height: number, dialog: Box, inset: number): Box[] {
  const left = Math.max(0, dialog.left + inset);
  const top = Math.max(0, dialog.top + inset);
  const right = Math.min(width, dialog.left + dialog.width - inset);
  const bottom = Math.min(height, dialog.top + dialog.height - inset);
  if (right <= left || bottom <= top) return [{ left: 0, top: 0, width, height }];
  return [
    { left: 0, top: 0, width, height: top },
    { left: 0, top: bottom, width, height: height - bottom },
    { left: 0, top, width: left, height: bottom - top },
    { left: right, top, width: width - right, height: bottom - top },
  ].filter((box) => box.width > 0 && box.height > 0);
}
