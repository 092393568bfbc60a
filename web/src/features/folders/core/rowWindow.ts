// Which rows of a long list are worth drawing: those inside the visible part
// of the scrolling box, with a few more either side so a scroll does not show
// blank space before the next draw.

/** Rows [first, last) to draw, from where the view's top and bottom fall relative to the list's top. */
export function rowWindow(viewTop: number, viewBottom: number, count: number, pitch: number, overscan: number): { first: number; last: number } {
  if (count <= 0 || pitch <= 0 || viewBottom <= viewTop) return { first: 0, last: 0 };
  const first = Math.max(0, Math.min(count, Math.floor(viewTop / pitch) - overscan));
  const last = Math.max(first, Math.min(count, Math.ceil(viewBottom / pitch) + overscan));
  return { first, last };
}
