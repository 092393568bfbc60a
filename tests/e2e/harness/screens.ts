// Steps through the program's screens that several tests take: pressing a
// button by its text, typing into a field, pairing by code (reading one's own
// code from Add Device, typing a peer's, approving in the request stack), and
// agreeing a shared folder from a paired device's card (proposing on one side,
// accepting the incoming request on the other).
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

const q = (text: string) => JSON.stringify(text);

/** True once the open dialog has finished sliding in (a press during the slide lands beside its target). */
export const dialogAtRest = `(() => { const d = document.querySelector('.nv-modal'); if (!d) return false; const s = getComputedStyle(d);
  return s.opacity === '1' && (s.transform === 'none' || s.transform === 'matrix(1, 0, 0, 1, 0, 0)'); })()`;

/** Opens the folder dialog of the paired device `peerId` from its card. */
export async function openDeviceFolders(page: CdpSession, peerId: string) {
  await press(page, `document.querySelector('[data-device-id="${peerId}"] .nv-card-name')`, `the card of ${peerId.slice(0, 7)}`);
  await page.waitFor("!!document.querySelector('.nv-device-folders')", 10_000);
}

/** Closes the open dialogs with Escape, the way a person leaves them. */
export async function closeDialogs(page: CdpSession) {
  for (let attempt = 0; attempt < 5 && (await page.evaluate("!!document.querySelector('.nv-modal')")); attempt++) {
    await page.send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
    await page.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
    await page.waitFor("!document.querySelector('.nv-modal')", 2_000).catch(() => null);
  }
  await page.waitFor("!document.querySelector('.nv-modal')", 5_000);
}

/** Types `text` over what the field holds, again until the field shows it (a late default may land between). */
async function typePath(page: CdpSession, field: string, text: string) {
  for (let attempt = 1; ; attempt++) {
    await typeInto(page, `document.querySelector(${q(field)})`, text);
    const typed = await page.waitFor(`document.querySelector(${q(field)})?.value === ${q(text)}`, 2_000).then(() => true, () => false);
    if (typed) return;
    if (attempt === 3) throw new Error(`the field ${field} does not show ${text}`);
  }
}

/**
 * From the card of `peerId`: Add folder, a name, the local path typed over the
 * default the dialog offers, Send share request. Leaves the dialogs closed.
 */
export async function proposeFolder(page: CdpSession, peerId: string, label: string, localPath: string) {
  await openDeviceFolders(page, peerId);
  await press(page, "document.querySelector('.nv-device-folders .nv-add-folder-btn')", 'Add folder');
  await page.waitFor("!!document.querySelector('.nv-add-folder-form input')", 10_000);
  // The desktop offers its default place; wait for it so it cannot land over what is typed.
  await page.waitFor("document.querySelector('.nv-add-folder-form .nv-path-field input')?.value !== ''", 10_000);
  await typeInto(page, "document.querySelector('.nv-add-folder-form input')", label);
  await typePath(page, '.nv-add-folder-form .nv-path-field input', localPath);
  await press(page, button('Send share request', "document.querySelector('.nv-add-folder-dialog')"), 'Send share request');
  await page.waitFor("!document.querySelector('.nv-add-folder-dialog')", 20_000);
  await page.waitFor(`[...document.querySelectorAll('.nv-device-folders .nv-folder-row-label')].some((l) => l.textContent === ${q(label)})`, 20_000);
  await closeDialogs(page);
}

/**
 * From the card of `peerId`: the incoming folder `label` chosen in the list,
 * its local path typed, Accept. Leaves the dialogs closed.
 */
export async function acceptFolder(page: CdpSession, peerId: string, label: string, localPath: string) {
  await openDeviceFolders(page, peerId);
  const row = `[...document.querySelectorAll('.nv-device-folders .nv-folder-row')].find((r) => r.querySelector('.nv-folder-row-label')?.textContent === ${q(label)})`;
  await page.waitFor(`!!${row}`, 30_000);
  await press(page, row, `the folder ${label}`);
  await page.waitFor("!!document.querySelector('.nv-request-box--incoming input')", 10_000);
  await typePath(page, '.nv-request-box--incoming input', localPath);
  await press(page, button('Accept & pick path', "document.querySelector('.nv-request-box--incoming')"), 'Accept');
  await page.waitFor("!document.querySelector('.nv-request-box--incoming')", 20_000);
  await closeDialogs(page);
}

/** Settings → Connection: the coordination server's address typed and saved, as a user points the program at a server. */
export async function useServer(page: CdpSession, url: string) {
  await press(page, button('Settings', "document.querySelector('.nv-nav')"), 'Settings');
  await press(page, "document.querySelector('.nv-settings-tab[data-tab=connection]')", 'the Connection tab');
  await typeInto(page, "document.querySelector('input[name=serverUrl]')", url);
  await press(page, "document.querySelector('[data-testid=save-connection]')", 'Save');
  await page.waitFor("document.querySelector('[data-testid=server-check]')?.textContent === 'Server connected'", 15_000);
  await closeDialogs(page);
}

/** Settings → Account: a new account ('create') or a log-in to one; the dialog closes itself once signed in. */
export async function signIn(page: CdpSession, how: 'create' | 'log in', account: { name: string; email: string; password: string }) {
  const form = "document.querySelector('[data-testid=auth-form]')";
  await press(page, button('Settings', "document.querySelector('.nv-nav')"), 'Settings');
  await press(page, "document.querySelector('.nv-settings-tab[data-tab=account]')", 'the Account tab');
  if (how === 'create') {
    await press(page, button('Create Account', form), 'Create Account mode');
    await typeInto(page, `${form}.querySelector('input[name=name]')`, account.name);
  }
  await typeInto(page, `${form}.querySelector('input[name=email]')`, account.email);
  await typeInto(page, `${form}.querySelector('input[name=password]')`, account.password);
  await press(page, `${form}.querySelector('button[type=submit]')`, 'the submit button');
  await page.waitFor("!!localStorage.getItem('nuvok.token') && !document.querySelector('.nv-settings-tabs')", 20_000);
  await page.waitFor("document.querySelector('.nv-footer')?.textContent.includes('Server connected')", 30_000);
}
