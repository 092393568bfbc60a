// Presses page elements with the real pointer (CDP input events), the way a
// person clicks: at the element's centre, once it has stopped moving (dialogs
// and request stacks slide in, and a press during the slide misses).
import type { CdpSession } from './cdp.mjs';

/** Presses what the expression `finder` finds; `what` names it in the error. */
export async function press(page: CdpSession, finder: string, what = finder): Promise<void> {
  const locate = `(() => { const el = ${finder}; if (!el) return null; el.scrollIntoView({ block: 'center' }); const r = el.getBoundingClientRect(); return r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null; })()`;
  const deadline = Date.now() + 20_000;
  let box: { x: number; y: number } | null = null;
  for (let last = ''; Date.now() < deadline; await new Promise((r) => setTimeout(r, 120))) {
    const found = (await page.evaluate(locate)) as { x: number; y: number } | null;
    if (found && JSON.stringify(found) === last) {
      box = found;
      break;
    }
    last = JSON.stringify(found);
  }
  if (!box) throw new Error(`nothing to press: ${what}`);
  for (const type of ['mouseMoved', 'mousePressed', 'mouseReleased']) {
    await page.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
  }
}

/** Presses the element a CSS selector finds. */
export const pressSelector = (page: CdpSession, selector: string) => press(page, `document.querySelector(${JSON.stringify(selector)})`, selector);
