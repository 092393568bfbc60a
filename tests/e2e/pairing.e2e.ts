// Pairing through the real screens: two desktop programs with their own homes
// and the local coordination server in the private network namespace. Both
// continue as guests, one types the other's code from its "mine" tab, the
// other approves in the request stack; a folder proposed from one card and
// accepted from the other then carries a file. A browser page pairs with a
// desktop program the same way. Then the two programs unpair from a device
// card and pair again: nothing the first pairing gave comes back (unattended
// access, the agreed folder) until it is given again. Screenshots of the main
// window with two paired devices, and of the screens of the unpairing.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import type { Browser } from 'playwright-core';
import { launchChromium, serveStatic } from './harness/browser.mjs';
import type { CdpSession } from './harness/cdp.mjs';
import { launchDesktop, type DesktopApp } from './harness/desktop.mjs';
import { makeDeviceHome, until } from './harness/processes.mjs';
import { press } from './harness/press';
import { acceptFolder, button, cardOnline, closeDialogs, dialogAtRest, openDeviceFolders, ownCode, proposeFolder, sendCode } from './harness/screens';
import { saveScreenshot } from './harness/screenshots.mjs';
import { writeQrVideo } from './harness/qrVideo';
import { startLocalServer, type CoordinationServer } from '../../web/src/services/signaling/localServer.testkit';


async function openOnServer(app: DesktopApp, serverUrl: string, lang = 'en') {
  const page = await app.page();
  await page.evaluate(`localStorage.setItem('nuvok.serverUrl', ${JSON.stringify(`${serverUrl}/`)}); localStorage.setItem('nuvok.lang', '${lang}'); true`);
  await page.send('Page.reload');
  await page.waitFor("document.readyState === 'complete' && !!document.querySelector('.nv-main-screen')");
  return page;
}

async function continueAsGuest(page: CdpSession) {
  await press(page, button('Continue as Guest'));
  await page.waitFor("!!localStorage.getItem('nuvok.token') && !!document.querySelector('.nv-page-toolbar')");
  await page.waitFor("document.querySelector('.nv-footer')?.textContent.includes('Server connected')", 30_000);
}

describe.skipIf(process.env.NUVOK_IN_NETNS !== '1')('pairing through the screens', () => {
  let server: CoordinationServer;
  const apps: DesktopApp[] = [];
  const homes: ReturnType<typeof makeDeviceHome>[] = [];
  let browser: Browser | undefined;
  let site: { url: string; close(): Promise<void> } | undefined;

  beforeAll(async () => {
    server = await startLocalServer();
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
    for (const app of apps) await app.stop();
    for (const home of homes) home.remove();
    await server?.close();
  });

  // The two programs of the first journey, kept for the unpairing that follows it.
  let a: { app: DesktopApp; home: string; page: CdpSession };
  let b: typeof a;
  let idA = '';
  let idB = '';
  let folderA = '';
  let folderB = '';

  async function desktop(name: string) {
    const device = makeDeviceHome(name);
    homes.push(device);
    const app = await launchDesktop({ device });
    apps.push(app);
    return { app, home: device.home, page: await openOnServer(app, server.url) };
  }

  it('pairs two desktop programs by code and carries a file through an agreed folder; a browser page pairs too', async () => {
    [a, b] = await Promise.all([desktop('pair-a'), desktop('pair-b')]);
    await continueAsGuest(a.page);
    await continueAsGuest(b.page);

    // A reads its code from the "mine" tab; B types it into Add Device; A approves in the stack.
    const codeA = await ownCode(a.page, 'add-device-mine-en');
    expect(codeA).toMatch(/^[A-Z2-7]{7}(-[A-Z2-7]{1,7}){7}$/);
    await sendCode(b.page, codeA);
    await a.page.waitFor("!!document.querySelector('.nv-req-stack [data-request-id]')", 30_000);
    await new Promise((r) => setTimeout(r, 500));
    saveScreenshot('request-stack-en', await a.page.screenshot());
    await press(a.page, button('Approve', "document.querySelector('.nv-req-stack')"), 'Approve in the request stack');
    idA = codeA.replace(/-/g, '');
    idB = ((await ownCode(b.page)) as string).replace(/-/g, '');
    await a.page.waitFor(cardOnline(idB), 30_000);
    await b.page.waitFor(cardOnline(idA), 30_000);

    // A proposes a folder from B's card; B accepts it from A's card. Each types the place it keeps it.
    folderA = path.join(a.home, 'Nu-Vok', idB.slice(0, 7), 'Shared');
    folderB = path.join(b.home, 'Nu-Vok', idA.slice(0, 7), 'Shared');
    await proposeFolder(a.page, idB, 'Shared', folderA);
    await acceptFolder(b.page, idA, 'Shared', folderB);
    await until(() => fs.existsSync(folderA) && fs.existsSync(path.join(folderB, 'Nu-Vok (do not delete).txt')), 30_000, 'both folders');
    fs.writeFileSync(path.join(folderA, 'hello.txt'), 'written on A');
    await until(() => fs.existsSync(path.join(folderB, 'hello.txt')) && fs.readFileSync(path.join(folderB, 'hello.txt'), 'utf8') === 'written on A', 90_000, 'the file on B');

    // The card opens the device's folder dialog, which lists the agreed folder.
    await press(a.page, `document.querySelector('[data-device-id="${idB}"] .nv-card-name')`, 'the card of B');
    await a.page.waitFor("[...document.querySelectorAll('[role=dialog]')].some((d) => d.textContent.includes('Shared'))");
    saveScreenshot('device-folders-en', await a.page.screenshot());
    await a.page.send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
    await a.page.waitFor("![...document.querySelectorAll('[role=dialog]')].some((d) => d.textContent.includes('Shared'))");

    // A browser page pairs with A the same way.
    site = (await serveStatic()) as typeof site;
    browser = await launchChromium();
    const web = await (await browser.newContext({ viewport: { width: 1180, height: 760 } })).newPage();
    await web.goto(`${site!.url}/`);
    await web.evaluate((url) => localStorage.setItem('nuvok.serverUrl', `${url}/`), server.url);
    await web.reload();
    await web.getByRole('button', { name: 'Continue as Guest' }).click();
    await web.locator('.nv-page-toolbar').waitFor();
    await web.locator('.nv-nav').getByRole('button', { name: 'Add Device' }).click();
    await web.locator('#nv-peer-code').fill(codeA);
    await web.getByTestId('send-pair-request').click();
    await web.locator('#nv-peer-code').waitFor({ state: 'detached' });
    await press(a.page, button('Approve', "document.querySelector('.nv-req-stack')"), 'Approve the browser');
    await web.locator(`[data-device-id="${idA}"] .nv-card-badge--online`).waitFor({ timeout: 30_000 });
    await a.page.waitFor(`document.querySelectorAll('.nv-card').length === 2 && document.querySelectorAll('.nv-card-badge--online').length === 2`, 30_000);
    expect(await a.page.evaluate("document.querySelector('.nv-footer').textContent")).toContain('2 online of 2');

    await a.page.evaluate("document.activeElement && document.activeElement.blur(); true");
    saveScreenshot('main-two-devices-en', await a.page.screenshot());
    await a.page.evaluate("localStorage.setItem('nuvok.lang', 'ar'); true");
    await a.page.send('Page.reload');
    await a.page.waitFor(`document.readyState === 'complete' && document.querySelectorAll('.nv-card-badge--online').length === 2`, 30_000);
    await new Promise((r) => setTimeout(r, 800));
    saveScreenshot('main-two-devices-ar', await a.page.screenshot());
    await ownCode(a.page, 'add-device-mine-ar');
    expect(a.page.problems.filter((p: string) => !p.startsWith('warning:'))).toEqual([]);
  }, 300_000);

  it('unpairing from a device card ends what the pairing gave; pairing again starts from nothing', async () => {
    const testId = (id: string) => `document.querySelector('[data-testid=${id}]')`;
    const reloadIn = async (page: CdpSession, lang: 'en' | 'ar', ready: string) => {
      await page.evaluate(`localStorage.setItem('nuvok.lang', '${lang}'); true`);
      await page.send('Page.reload');
      await page.waitFor(`document.readyState === 'complete' && document.querySelector('.nv-main-screen')?.getAttribute('dir') === '${lang === 'ar' ? 'rtl' : 'ltr'}' && ${ready}`, 30_000);
    };
    /** Goes to a page of the navigation until `shown` holds (a press while a dialog leaves lands on its backdrop). */
    const showPage = async (page: CdpSession, navText: string, shown: string) => {
      for (let tries = 0; tries < 3 && !(await page.evaluate(shown)); tries++) {
        await press(page, `[...document.querySelectorAll('.nv-nav-item')].find((b) => b.textContent.includes(${JSON.stringify(navText)}))`, navText);
        await page.waitFor(shown, 5_000).catch(() => null);
      }
      await page.waitFor(shown, 5_000);
    };
    /** Opens the Options dialog of the peer's card on the Remote Control page, once it has read the stored trust. */
    const openRemoteOptions = async (page: CdpSession, navText: string) => {
      await showPage(page, navText, `!!${testId('remote-grid')}`);
      await press(page, testId('remote-options-btn'), 'Options');
      await page.waitFor(`!!${testId('remote-allow-unattended')}`, 10_000);
      await page.waitFor(dialogAtRest, 10_000);
    };
    const unattendedOn = (page: CdpSession) => page.evaluate(`${testId('remote-allow-unattended')}.getAttribute('aria-checked') === 'true'`);
    const listedFolders = (page: CdpSession) => page.evaluate("[...document.querySelectorAll('.nv-device-folders .nv-folder-row-label')].map((l) => l.textContent)");

    // The first journey left A in Arabic.
    await reloadIn(a.page, 'en', cardOnline(idB));

    // B lets A in without asking, in the Options dialog of A's card.
    await openRemoteOptions(b.page, 'Remote Control');
    await press(b.page, testId('remote-allow-unattended'), 'Allow unattended access');
    await b.page.waitFor(`${testId('remote-allow-unattended')}.getAttribute('aria-checked') === 'true'`, 5_000);
    await press(b.page, testId('remote-options-save'), 'Save');
    await b.page.waitFor(`${testId('remote-options-save')}?.textContent.includes('saved')`, 10_000);
    await closeDialogs(b.page);
    await showPage(b.page, 'Folders Sync', "!!document.querySelector('.nv-page-toolbar')");

    // A removes B from B's card. Both cards turn unpaired; the folder stops syncing on both sides.
    await openDeviceFolders(a.page, idB);
    await press(a.page, button('Remove Device'), 'Remove Device');
    await a.page.waitFor("!document.querySelector('.nv-device-folders')", 20_000);
    const unpairedCard = (id: string) => `!!document.querySelector('[data-device-id="${id}"] .nv-card-dark-btn')`;
    await a.page.waitFor(unpairedCard(idB), 20_000);
    await b.page.waitFor(unpairedCard(idA), 20_000);
    fs.writeFileSync(path.join(folderA, 'while-unpaired.txt'), 'written on A after the unpairing');
    await new Promise((r) => setTimeout(r, 800));
    saveScreenshot('unpaired-card-en', await a.page.screenshot());
    await reloadIn(a.page, 'ar', unpairedCard(idB));
    await new Promise((r) => setTimeout(r, 800));
    saveScreenshot('unpaired-card-ar', await a.page.screenshot());
    await reloadIn(a.page, 'en', unpairedCard(idB));

    // A asks again from the unpaired card; B approves in its request stack.
    await press(a.page, `document.querySelector('[data-device-id="${idB}"] .nv-card-dark-btn')`, 'Send pairing request');
    await b.page.waitFor("!!document.querySelector('.nv-req-stack [data-request-id]')", 30_000);
    await press(b.page, button('Approve', "document.querySelector('.nv-req-stack')"), 'Approve in the request stack');
    await a.page.waitFor(cardOnline(idB), 30_000);
    await b.page.waitFor(cardOnline(idA), 30_000);

    // The new pairing gives nothing of the old: B's Options dialog shows unattended access off ...
    await openRemoteOptions(b.page, 'Remote Control');
    expect(await unattendedOn(b.page)).toBe(false);
    saveScreenshot('repaired-remote-options-en', await b.page.screenshot());
    await closeDialogs(b.page);
    await reloadIn(b.page, 'ar', "!!document.querySelector('.nv-page-toolbar')");
    await openRemoteOptions(b.page, 'التحكم عن بعد');
    expect(await unattendedOn(b.page)).toBe(false);
    saveScreenshot('repaired-remote-options-ar', await b.page.screenshot());
    await closeDialogs(b.page);
    await reloadIn(b.page, 'en', "!!document.querySelector('.nv-page-toolbar')");
    await showPage(b.page, 'Folders Sync', cardOnline(idA));

    // ... and no folder on either side: what A writes stays on A until a folder is agreed again.
    await openDeviceFolders(a.page, idB);
    expect(await listedFolders(a.page)).toEqual([]);
    saveScreenshot('repaired-device-folders-en', await a.page.screenshot());
    await closeDialogs(a.page);
    await reloadIn(a.page, 'ar', cardOnline(idB));
    await openDeviceFolders(a.page, idB);
    expect(await listedFolders(a.page)).toEqual([]);
    saveScreenshot('repaired-device-folders-ar', await a.page.screenshot());
    await closeDialogs(a.page);
    await reloadIn(a.page, 'en', cardOnline(idB));
    await openDeviceFolders(b.page, idA);
    expect(await listedFolders(b.page)).toEqual([]);
    await closeDialogs(b.page);
    fs.writeFileSync(path.join(folderA, 'after-pairing-again.txt'), 'written on A after pairing again');
    await new Promise((r) => setTimeout(r, 5_000));
    expect(fs.existsSync(path.join(folderB, 'while-unpaired.txt'))).toBe(false);
    expect(fs.existsSync(path.join(folderB, 'after-pairing-again.txt'))).toBe(false);
    // Nothing on either disk went: the files synced before stay where they were.
    expect(fs.readFileSync(path.join(folderB, 'hello.txt'), 'utf8')).toBe('written on A');
    expect(fs.readFileSync(path.join(folderA, 'hello.txt'), 'utf8')).toBe('written on A');

    // Proposed and accepted again, in the same places: the folder syncs once more.
    await proposeFolder(a.page, idB, 'Shared', folderA);
    await acceptFolder(b.page, idA, 'Shared', folderB);
    await until(() => fs.existsSync(path.join(folderB, 'after-pairing-again.txt')) && fs.existsSync(path.join(folderB, 'while-unpaired.txt')), 90_000, 'the files written since on B');
  }, 300_000);

  it('grants the camera to the pairing dialog, which reads the code it films', async () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-camera-'));
    const device = makeDeviceHome('camera');
    const filmed = 'QQQQQQQ-RRRRRRR-SSSSSSS';
    writeQrVideo(path.join(folder, 'qr.y4m'), filmed);
    // This machine has no camera: the engine's stand-in device films the code. Whether the page may use it
    // is still the program's own answer to the engine's request.
    const app = await launchDesktop({
      device,
      env: { QTWEBENGINE_CHROMIUM_FLAGS: `--disable-gpu --use-fake-device-for-media-stream --use-file-for-fake-video-capture=${path.join(folder, 'qr.y4m')}` },
    });
    try {
      const page = await openOnServer(app, server.url);
      await continueAsGuest(page);
      for (const lang of ['en', 'ar']) {
        await page.evaluate(`localStorage.setItem('nuvok.lang', '${lang}'); true`);
        await page.send('Page.reload');
        await page.waitFor("document.readyState === 'complete' && !!document.querySelector('.nv-page-toolbar')", 30_000);
        await press(page, "document.querySelector('.nv-nav-add-btn')", 'Add Device');
        await page.waitFor("!!document.querySelector('#nv-peer-code')", 10_000);
        await press(page, "document.querySelector('.nv-add-row button')", 'Scan with Camera');
        await page.waitFor(`document.querySelector('#nv-peer-code')?.value === ${JSON.stringify(filmed)}`, 20_000).catch(async (error) => {
          saveScreenshot(`debug-camera-${lang}`, await page.screenshot());
          throw new Error(`${String(error)}; the dialog says: ${JSON.stringify(await page.evaluate("document.querySelector('.nv-modal')?.innerText"))}`);
        });
        // The camera is off again once it has read a code.
        await page.waitFor("!document.querySelector('.nv-modal video')", 10_000);
        saveScreenshot(`add-device-camera-read-${lang}`, await page.screenshot());
        await page.send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
        await page.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
        await page.waitFor("!document.querySelector('#nv-peer-code')", 10_000);
      }
    } finally {
      await app.stop();
      device.remove();
      fs.rmSync(folder, { recursive: true, force: true });
    }
  }, 120_000);
});
