// Wheel amounts: the controller sends CSS pixels; the host's input service scrolls in whole notches.

/** Pixels one wheel notch scrolls in the browsers that report pixel deltas. */
export const PIXELS_PER_NOTCH = 100;
const LINE_PIXELS = 40;
const PAGE_PIXELS = 800;

/** A wheel event's delta in CSS pixels whatever its delta mode (0 pixels, 1 lines, 2 pages). */
export function wheelPixels(delta: number, deltaMode: number): number {
  return deltaMode === 1 ? delta * LINE_PIXELS : deltaMode === 2 ? delta * PAGE_PIXELS : delta;
}

/** Turns pixel amounts into whole notches, keeping what is left over for the next event. */
export class WheelNotches {
  private restY = 0;
  private restX = 0;

  /** `vertical` and `horizontal` in pixels; answers whole notches (positive: down / right). */
  convert(vertical: number, horizontal: number): { vertical: number; horizontal: number } {
    this.restY += Number.isFinite(vertical) ? vertical : 0;
    this.restX += Number.isFinite(horizontal) ? horizontal : 0;
    const notchesY = Math.trunc(this.restY / PIXELS_PER_NOTCH);
    const notchesX = Math.trunc(this.restX / PIXELS_PER_NOTCH);
    this.restY -= notchesY * PIXELS_PER_NOTCH;
    this.restX -= notchesX * PIXELS_PER_NOTCH;
    return { vertical: notchesY || 0, horizontal: notchesX || 0 };
  }

  reset(): void {
    this.restY = 0;
    this.restX = 0;
  }
}
