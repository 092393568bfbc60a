// Where the page's own context menu opens, and where it must not.

export const MENU_WIDTH = 192;
export const MENU_HEIGHT = 44;
const MARGIN = 8;

export interface MenuPlacement {
  x: number;
  y: number;
}

/** Keeps the menu inside the window with an 8-pixel margin. */
export function placeContextMenu(
  pointerX: number,
  pointerY: number,
  innerWidth: number,
  innerHeight: number,
  rtl = false,
): MenuPlacement {
  let x = pointerX;
  let y = pointerY;
  if (rtl) {
    // anchored by its right edge: it opens towards the left of the pointer
    if (x - MENU_WIDTH < MARGIN) x = MENU_WIDTH + MARGIN;
    x = Math.min(innerWidth - MARGIN, x);
  } else {
    if (x + MENU_WIDTH > innerWidth) x = innerWidth - MENU_WIDTH - MARGIN;
    x = Math.max(MARGIN, x);
  }
  if (y + MENU_HEIGHT > innerHeight) y = innerHeight - MENU_HEIGHT - MARGIN;
  y = Math.max(MARGIN, y);
  return { x, y };
}

interface ClosestCapable {
  closest?(selector: string): unknown;
}

/** Text fields keep the platform's own behaviour: no page menu there. */
export function isEditableTarget(target: unknown): boolean {
  const element = target as ClosestCapable | null;
  if (!element || typeof element.closest !== 'function') return false;
  return element.closest('input, textarea, [contenteditable]:not([contenteditable="false"])') != null;
}
