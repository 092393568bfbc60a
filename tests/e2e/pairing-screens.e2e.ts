// The pairing screens in Chromium: the QR drawing downloaded as a PNG and read
// back through the picture upload, a picture without a code, the camera with a
// fake device filming a QR code, the account's devices, four requests, and the
// requests over an open dialog and beside the sidebar in both languages.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { writeBundledPage } from './harness/bundle';
import { launchChromium, serveStatic } from './harness/browser.mjs';
import { saveScreenshot } from './harness/screenshots.mjs';
import { writeQrVideo } from './harness/qrVideo';

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = path.resolve(here, '../../web');
const OWN_CODE = 'K5FQ2ZX-ABCDEFG-HIJKLMN-OPQRSTU-VWXYZ23-4567ABC-DEFGHIJ-KLM';
const FILMED = 'QQQQQQQ-RRRRRRR-SSSSSSS';

let browser: Browser;
let site: { url: string; close(): Promise<unknown> };
let folder: string;

beforeAll(async () => {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-pairing-page-'));
  await writeBundledPage(path.join(webDir, 'src/features/devices/testing/pairingInPage.tsx'), folder, 'pairing');
  writeQrVideo(path.join(folder, 'qr.y4m'), FILMED);
  site = await serveStatic(folder);
  browser = await launchChromium([
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    `--use-file-for-fake-video-capture=${path.join(folder, 'qr.y4m')}`,
  ]);
});
afterAll(async () => {
  await browser?.close();
  await site?.close();
  fs.rmSync(folder, { recursive: true, force: true });
});

async function open(lang: 'en' | 'ar' = 'en'): Promise<Page> {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1180, height: 800 } });
  await context.grantPermissions(['camera'], { origin: site.url });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log('page error', e));
  await page.addInitScript((l) => localStorage.setItem('nuvok.lang', l), lang);
  await page.goto(`${site.url}/`);
  await page.locator('#nv-peer-code').waitFor();
  return page;
}

const code = (page: Page) => page.locator('#nv-peer-code').inputValue();

describe('add-device dialog', () => {
  it('downloads the own QR as a 512 x 512 PNG that reads back as the own code; a picture without a code is refused', async () => {
    const page = await open();
    await page.getByRole('radio', { name: 'My Permanent Code' }).click();
    await expect(page.getByTestId('own-code').textContent()).resolves.toBe(OWN_CODE);
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Download QR Code (PNG)' }).click()]);
    expect(download.suggestedFilename()).toBe('nuvok-qr-K5FQ2ZX.png');
    const png = fs.readFileSync((await download.path())!);
    expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([512, 512]);

    await page.getByRole('radio', { name: 'Add by Code' }).click();
    await page.getByTestId('qr-upload').setInputFiles({ name: 'qr.png', mimeType: 'image/png', buffer: png });
    await expect.poll(() => code(page)).toBe(OWN_CODE);

    const blank = await page.locator('#nv-peer-code').screenshot();
    await page.getByTestId('qr-upload').setInputFiles({ name: 'blank.png', mimeType: 'image/png', buffer: blank });
    await page.getByText('No valid QR code found in the image').waitFor();
    expect(await code(page)).toBe(OWN_CODE);
  });

  it('reads a code from the camera, turns the camera off and keeps a failed code for the next opening', async () => {
    const page = await open();
    await page.getByRole('button', { name: 'Scan with Camera' }).click();
    await expect.poll(() => code(page), { timeout: 15_000 }).toBe(FILMED);
    await page.getByRole('button', { name: 'Scan with Camera' }).waitFor();
    expect(await page.evaluate(() => document.querySelector('video'))).toBeNull();

    await page.evaluate(() => ((window as unknown as { __pairing: { failWith: string } }).__pairing.failWith = 'Device not found'));
    await page.getByTestId('send-pair-request').click();
    await page.getByText('Device not found').waitFor();
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.locator('#reopen').click();
    expect(await code(page)).toBe(FILMED);
    await page.evaluate(() => ((window as unknown as { __pairing: { failWith: null } }).__pairing.failWith = null));
    await page.getByTestId('send-pair-request').click();
    await page.locator('#nv-peer-code').waitFor({ state: 'detached' });
    await page.locator('#reopen').click();
    expect(await code(page)).toBe('');
    expect(await page.evaluate(() => (window as unknown as { __pairing: { submitted: string[] } }).__pairing.submitted)).toEqual([FILMED, FILMED]);
  });

  it('shows the account devices as paired, pending or with a send button that turns pending', async () => {
    const page = await open();
    await page.evaluate(() => {
      const s = (window as unknown as { __pairing: Record<string, unknown> }).__pairing;
      const peer = (id: string) => ({ id, name: id, platform: 'linux', online: false });
      s.devices = [
        { id: s.ownId, name: 'This one', platform: 'linux' },
        { id: 'PAIREDAAAAAAA', name: 'Paired', platform: 'windows' },
        { id: 'PENDINGBBBBBB', name: 'Pending', platform: 'web' },
        { id: 'NOPAIRCCCCCCC', name: 'Lonely', platform: 'android' },
      ];
      s.pairings = [
        { pairingId: 1, status: 'pending', peer: peer('PAIREDAAAAAAA') },
        { pairingId: 2, status: 'accepted', peer: peer('PAIREDAAAAAAA') },
        { pairingId: 3, status: 'unpaired', peer: peer('PENDINGBBBBBB') },
      ];
    });
    await page.getByRole('button', { name: 'My Known Devices' }).click();
    const row = (id: string) => page.locator(`[data-known-device="${id}"]`);
    await row('NOPAIRCCCCCCC').waitFor();
    expect(await page.locator('[data-known-device]').count()).toBe(3);
    await expect(row('PAIREDAAAAAAA').textContent()).resolves.toContain('Paired');
    await expect(row('PENDINGBBBBBB').textContent()).resolves.toContain('Pending');
    await row('NOPAIRCCCCCCC').getByRole('button', { name: 'Send request' }).click();
    await expect.poll(() => row('NOPAIRCCCCCCC').textContent()).toContain('Pending');
    expect(await page.evaluate(() => (window as unknown as { __pairing: { submitted: string[] } }).__pairing.submitted)).toEqual(['NOPAIRCCCCCCC']);
  });
});

describe('pairing requests', () => {
  it('floats three of four requests; dismissing one brings the fourth; the panel lists all four', async () => {
    const page = await open();
    await page.getByRole('button', { name: 'Cancel' }).click();
    const stack = page.locator('.nv-req-stack [data-request-id]');
    await expect.poll(() => stack.evaluateAll((els) => els.map((e) => e.getAttribute('data-request-id')))).toEqual(['1', '2', '3']);
    await page.locator('.nv-req-stack [data-request-id="2"]').getByRole('button', { name: 'Dismiss' }).click();
    await expect.poll(() => stack.evaluateAll((els) => els.map((e) => e.getAttribute('data-request-id')))).toEqual(['1', '3', '4']);
    await page.locator('.nv-req-stack [data-request-id="1"]').getByRole('button', { name: 'Approve' }).click();
    await expect.poll(() => stack.count()).toBe(2);
    await page.locator('#sheet-bell').click();
    expect(await page.locator('.nv-req-panel [data-request-id]').count()).toBe(4);
    expect(await page.evaluate(() => (window as unknown as { __pairing: { actions: string[] } }).__pairing.actions)).toEqual(['dismiss 2', 'approve 1']);
  });

  it.each(['en', 'ar'] as const)('in %s the stack floats above the open dialog at the end side and the bell panel slides out from the sidebar', async (lang) => {
    const page = await open(lang);
    const card = page.locator('.nv-req-stack [data-request-id="1"]');
    await card.waitFor();
    await page.waitForTimeout(600); // the notices' entry
    // Whatever lies under the middle of a notice belongs to the notice, not to the dialog.
    const box = (await card.boundingBox())!;
    const hit = await page.evaluate(({ x, y }) => !!document.elementFromPoint(x, y)?.closest('.nv-req-stack'), { x: box.x + box.width / 2, y: box.y + box.height / 2 });
    expect(hit).toBe(true);
    expect(await page.locator('.nv-modal').count()).toBe(1);
    // 24 px from the end side: the right edge in English, the left in Arabic.
    const edge = lang === 'ar' ? box.x : 1180 - (box.x + box.width);
    expect(Math.round(edge)).toBe(24);
    saveScreenshot(`pairing-stack-over-dialog-${lang}`, await page.screenshot());

    await page.getByRole('button', { name: lang === 'ar' ? 'إلغاء' : 'Cancel' }).click();
    await page.locator('.nv-modal').waitFor({ state: 'detached' });
    // The panel starts towards the sidebar: left of its place in English, right in Arabic. Read as it
    // enters the page, before any frame: its spring overshoots, so a later frame may sit either side.
    const startX = await page.evaluate(
      () =>
        new Promise<number>((resolve) => {
          const entered = new MutationObserver(() => {
            const panel = document.querySelector('.nv-req-panel--sidebar');
            if (!panel) return;
            entered.disconnect();
            resolve(new DOMMatrix(getComputedStyle(panel).transform).m41);
          });
          entered.observe(document.body, { childList: true, subtree: true });
          (document.getElementById('bell') as HTMLButtonElement).click();
        }),
    );
    expect(Math.sign(startX)).toBe(lang === 'ar' ? 1 : -1);
    await page.waitForTimeout(600);
    const panel = (await page.locator('.nv-req-panel--sidebar').boundingBox())!;
    // Beside the 240 px sidebar: to its right in English, to its left in Arabic.
    if (lang === 'ar') expect(panel.x + panel.width).toBeLessThan(1180 - 240);
    else expect(panel.x).toBeGreaterThan(240);
    saveScreenshot(`pairing-bell-panel-${lang}`, await page.screenshot());
  });
});
