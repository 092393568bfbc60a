// Steps through the program's screens that several tests take: pressing a
// button by its text, typing into a field, and pairing by code (reading one's
// own code from Add Device, typing a peer's, approving in the request stack).
import type { CdpSession } from './cdp.mjs';
import { press } from './press';
import { saveScreenshot } from './screenshots.mjs';

/** The button whose text or label is `text`, looked for within `within`. */
export const button = (text: string, within = 'document') =>
  `[...${within}.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(text)} || b.getAttribute('aria-label') === ${JSON.stringify(text)})`;

/** Presses into the field `finder` finds, selects what it holds and types `text` over it. */
export async function typeInto(page: CdpSession, finder: string, text: string) {
  await press(page, finder);
  await page.evaluate(`(${finder}).select(); true`);
  await page.send('Input.insertText', { text });
}

export const cardOnline = (id: string) => `!!document.querySelector('[data-device-id="${id}"] .nv-card-badge--online')`;

/** The device's own code as Add Device shows it on its "mine" tab. */
export async function ownCode(page: CdpSession, shot?: string): Promise<string> {
  await press(page, "document.querySelector('.nv-nav-add-btn')", 'Add Device');
  const shown = "document.querySelector('[data-testid=own-code]')?.textContent";
  // The dialog may still be settling in: press the tab again until its code shows.
  for (let attempt = 0; attempt < 5 && !(await page.evaluate(shown)); attempt++) {
    await press(page, "document.querySelectorAll('.nv-add-tabs button')[1]");
    await page.waitFor(shown, 2_000).catch(() => null);
  }
  const code = (await page.waitFor(shown, 5_000).catch(async (error) => {
    saveScreenshot('debug-own-code', await page.screenshot());
    throw error;
  })) as string;
  if (shot) {
    await new Promise((r) => setTimeout(r, 400));
    saveScreenshot(shot, await page.screenshot());
  }
  await press(page, "[...document.querySelectorAll('.nv-add-footer button')].pop()", 'Done');
  await page.waitFor("!document.querySelector('[data-testid=own-code]')");
  return code;
}

/** Types a peer's code into Add Device and sends the request. */
export async function sendCode(page: CdpSession, code: string) {
  await press(page, button('Add Device', "document.querySelector('.nv-nav')"));
  await press(page, "document.querySelector('#nv-peer-code')");
  await page.send('Input.insertText', { text: code });
  await press(page, "document.querySelector('[data-testid=send-pair-request]')");
  await page.waitFor("!document.querySelector('#nv-peer-code')");
}
