// Remote control as a user takes it, through the real screens of two desktop
// programs, each on an X display of its own, with the engine's default
// settings: both continue as guests, the controller is named "Alpha Desk" in
// its settings, and they pair by typing one's permanent code into the other's
// add-device dialog. Then a session approved on the controlled side, one with
// a PIN set in its settings, and one with unattended access switched on in the
// Options dialog. Each shows the controlled display (a window of a known
// colour that reports the buttons and keys it receives) in the viewer and
// carries a click and a key there. While a session runs the controlled
// program's tray names the controller; Close on the controller, or "End remote
// session" in the controlled program's tray menu, ends both sides, and the
// controlled window comes back as it was when the request came (shown, or
// left hidden), with no prompt left over. Then a session in Arabic on both
// sides, and twenty connect-and-close cycles.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ChildProcess } from 'node:child_process';
import { launchDesktop, type DesktopApp } from './harness/desktop.mjs';
import { makeDeviceHome, until } from './harness/processes.mjs';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { buildProbeWindow, startProbeWindow, startXvfb, type Probe } from './harness/remoteDesktops';
import { press } from './harness/press';
import { dialogAtRest, typeInto, useServer } from './harness/screens';
import { startTrayHost, type TrayHost } from './harness/trayHost';
import { saveScreenshot } from './harness/screenshots.mjs';
import { startLocalServer, type CoordinationServer } from '../../web/src/services/signaling/localServer.testkit';

type Page = Awaited<ReturnType<DesktopApp['page']>>;

const PROBE_COLOUR = [40, 160, 90];
const CONTROLLER_NAME = 'Alpha Desk';
const button = (text: string, scope = 'document') =>
  `[...${scope}.querySelectorAll('button, [role=radio], [role=tab]')].find((b) => b.textContent.trim() === ${JSON.stringify(text)})`;
const testId = (id: string) => `document.querySelector('[data-testid=${id}]')`;

/** Types into the field `finder` finds as a person does: a press on it, then the text. */
async function type(page: Page, finder: string, text: string) {
  await press(page, finder);
  await page.send('Input.insertText', { text });
}

/** Presses until `done` holds, as a person presses again when a press landed while a dialog was still sliding in. */
async function pressUntil(page: Page, finder: string, done: string) {
  for (let tries = 0; tries < 3; tries++) {
    await press(page, finder);
    if (await page.waitFor(done, 5_000).then(() => true, () => false)) return;
  }
  await page.waitFor(done, 10_000);
}

async function key(page: Page, name: string, code: string, keyCode: number) {
  const text = name.length === 1 ? { text: name } : {};
  await page.send('Input.dispatchKeyEvent', { type: 'keyDown', key: name, code, ...text, windowsVirtualKeyCode: keyCode });
  await page.send('Input.dispatchKeyEvent', { type: 'keyUp', key: name, code, windowsVirtualKeyCode: keyCode });
}

describe.skipIf(process.env.NUVOK_IN_NETNS !== '1')('remote control through the screens of two programs', () => {
  let server: CoordinationServer;
  const apps: DesktopApp[] = [];
  const homes: ReturnType<typeof makeDeviceHome>[] = [];
  const xservers: ChildProcess[] = [];
  const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-remote-screens-'));
  let controller: Page;
  let host: Page;
  let probe: Probe;
  let hostTray: TrayHost;

  async function desktop(name: string) {
    const x = await startXvfb();
    xservers.push(x.proc);
    // The display's system tray, where the program docks its icon.
    const tray = await startTrayHost(workDir, x.display);
    xservers.push(tray.proc);
    const device = makeDeviceHome(name);
    homes.push(device);
    // The engine's own settings: nothing but what the harness needs to run under Xvfb.
    const app = await launchDesktop({ device, env: { DISPLAY: x.display } });
    apps.push(app);
    const page = await app.page();
    await page.evaluate("localStorage.setItem('nuvok.lang', 'en'); true");
    await page.send('Page.reload');
    await page.waitFor("document.readyState === 'complete' && !!document.querySelector('.nv-main-screen')");
    // The user points the program at the coordination server in its connection settings.
    await useServer(page, `${server.url}/`);
    await press(page, button('Continue as Guest'));
    await page.waitFor("!!localStorage.getItem('nuvok.token') && !!document.querySelector('.nv-page-toolbar')", 30_000);
    await page.waitFor("document.querySelector('.nv-footer')?.textContent.includes('Server connected')", 30_000);
    return { page, display: x.display, tray };
  }

  /** The controlled window, hidden by its user, comes back from the tray. */
  const showHostWindow = async () => {
    await hostTray.clickUntil(() => host.waitFor("document.visibilityState === 'visible'", 5_000).then(() => true, () => false));
    await host.waitFor("!document.querySelector('[data-testid=controlled-banner]')", 10_000);
  };

  /** Once the controlled page shows: whether a live approval prompt is on it, looked at in the same moment. */
  const promptWhenShown = "document.visibilityState === 'visible' ? { prompt: !!document.querySelector('[data-testid=remote-approve]') } : null";

  /** The controlled window shown when the request came is shown again after the session, with no prompt left over. */
  const hostWindowBack = async (shot: string) => {
    const shown = (await host.waitFor(promptWhenShown, 15_000).catch((error) => {
      throw new Error(`the controlled window did not come back after the session: ${String(error)}`);
    })) as { prompt: boolean };
    // A prompt closed while the page was hidden must not come back with it, still live.
    expect(shown.prompt).toBe(false);
    await host.waitFor("!document.querySelector('[data-testid=controlled-banner]')", 10_000);
    expect(await host.evaluate("!!document.querySelector('[data-testid=remote-approve]')")).toBe(false);
    await new Promise((r) => setTimeout(r, 400));
    saveScreenshot(shot, await host.screenshot());
  };

  /** What the controlled program's tray says now: the program logs each tooltip that names (or stops naming) a controller. */
  const hostTrayTooltip = () => apps[1].stderr.split('\n').filter((l) => l.startsWith('[tray] tooltip: ')).at(-1)?.slice('[tray] tooltip: '.length) ?? null;
  const trayNamesController = () =>
    until(() => /^(\(\d+\) )?Nu-Vok — controlled by Alpha Desk$/.test(hostTrayTooltip() ?? ''), 15_000, `the tray naming ${CONTROLLER_NAME}; it says ${hostTrayTooltip()}`);
  const trayNamesNobody = () => until(() => /^(\(\d+\) )?Nu-Vok$/.test(hostTrayTooltip() ?? ''), 15_000, `the tray naming nobody; it says ${hostTrayTooltip()}`);

  /** Opens the settings dialog from the navigation and one of its tabs. */
  const openSettingsTab = async (page: Page, tab: string, navText = 'Settings') => {
    // A window just brought back may take the first click to become active: as a user would, click again.
    for (let tries = 0; tries < 3; tries++) {
      await press(page, `[...document.querySelectorAll('.nv-nav-item')].find((b) => b.textContent.includes(${JSON.stringify(navText)}))`);
      if (await page.waitFor(`!!document.querySelector('[data-tab=${tab}]')`, 4_000).then(() => true, () => false)) break;
    }
    await page.waitFor(`!!document.querySelector('[data-tab=${tab}]')`, 10_000).catch(async (error) => {
      saveScreenshot(`debug-remote-settings-${tab}`, await page.screenshot());
      throw error;
    });
    await press(page, `document.querySelector('[data-tab=${tab}]')`);
  };
  const closeSettings = async (page: Page) => {
    await key(page, 'Escape', 'Escape', 27);
    await page.waitFor("!document.querySelector('[data-tab=device]')", 10_000);
  };

  const openRemotePage = async (page: Page, navText = 'Remote Control') => {
    // A press while a dialog is still leaving lands on its backdrop: the user presses again.
    for (let tries = 0; tries < 3; tries++) {
      await press(page, `[...document.querySelectorAll('.nv-nav-item')].find((b) => b.textContent.includes(${JSON.stringify(navText)}))`);
      const shown = await page.waitFor("!!document.querySelector('[data-testid=remote-grid]')", 5_000).then(() => true, () => false);
      if (shown) break;
    }
    await page.waitFor("!!document.querySelector('[data-testid=remote-card] [data-testid=remote-connect]:not([disabled])')", 30_000).catch(async (error) => {
      saveScreenshot('debug-remote-page', await page.screenshot());
      throw new Error(`${String(error)}; the page: ${JSON.stringify(await page.evaluate('document.body.innerText.slice(0, 400)'))}`);
    });
  };

  const hostStreamStopped = () =>
    // Asked for anything newer than every frame: a running stream would hold and answer 204; a stopped one answers 503.
    host.waitFor("fetch(window.__NUVOK_HOST__.frameUrl(Number.MAX_SAFE_INTEGER), { cache: 'no-store' }).then((r) => r.status === 503)", 15_000);

  const seesProbe = () =>
    controller.waitFor(
      `(() => { const v = document.querySelector('[data-testid=remote-video]'); if (!v || v.videoWidth === 0 || v.classList.contains('is-hidden')) return false;
        const c = document.createElement('canvas'); c.width = 64; c.height = 36;
        const g = c.getContext('2d'); g.drawImage(v, 0, 0, 64, 36); const p = g.getImageData(32, 18, 1, 1).data;
        return ${JSON.stringify(PROBE_COLOUR)}.every((want, i) => Math.abs(p[i] - want) < 30); })()`,
      30_000,
    ).catch(async (error) => {
      saveScreenshot('debug-remote-controller', await controller.screenshot());
      const says = async (page: Page) =>
        Promise.race([
          page.evaluate("document.body.innerText.slice(0, 300) + ' | toast: ' + (document.querySelector('.nv-toast')?.textContent ?? '')"),
          new Promise((r) => setTimeout(() => r('(the page does not answer)'), 5_000)),
        ]);
      throw new Error(`${String(error)}; controller: ${JSON.stringify(await says(controller))}; host: ${JSON.stringify(await says(host))}`);
    });

  /** The picture is there; a click and a key reach the controlled display. */
  async function useSession(shot?: string) {
    await seesProbe();
    expect(await controller.evaluate("[document.querySelector('[data-testid=remote-video]').videoWidth, document.querySelector('[data-testid=remote-video]').videoHeight]")).toEqual([1920, 1080]);
    if (shot) saveScreenshot(shot, await controller.screenshot());
    probe.lines.length = 0;
    await press(controller, testId('remote-lock'));
    await press(controller, testId('remote-video'));
    await key(controller, 'q', 'KeyQ', 81);
    const until = Date.now() + 15_000;
    while (!(probe.lines.some((l) => l.startsWith('press 1 ')) && probe.lines.includes('keyup q')) && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
    const pressAt = probe.lines.find((l) => l.startsWith('press 1 '));
    expect(pressAt, probe.lines.join('\n')).toBeDefined();
    expect(probe.lines).toContain('keyup q');
    const [, , x, y] = pressAt!.split(' ').map(Number);
    expect(Math.abs(x - 960)).toBeLessThanOrEqual(2);
    expect(Math.abs(y - 540)).toBeLessThanOrEqual(2);
  }

  /** Close on the controller ends both sides. */
  async function closeFromController() {
    await press(controller, testId('remote-close'));
    await controller.waitFor("!document.querySelector('[data-testid=remote-viewer]')", 10_000);
    await hostStreamStopped();
  }

  async function useAndClose(shot?: string) {
    await useSession(shot);
    await closeFromController();
  }

  beforeAll(async () => {
    server = await startLocalServer();
    const a = await desktop('remote-screens-a');
    const b = await desktop('remote-screens-b');
    controller = a.page;
    host = b.page;
    hostTray = b.tray;

    // The controller's user names it in its settings, before the two pair.
    await openSettingsTab(controller, 'device');
    await typeInto(controller, "document.querySelector('input[name=deviceName]')", CONTROLLER_NAME);
    await controller.waitFor(`localStorage.getItem('nuvok.deviceName') === ${JSON.stringify(CONTROLLER_NAME)}`, 5_000);
    await closeSettings(controller);

    // Pairing: the controlled program shows its permanent code, the controller's user types it.
    await pressUntil(host, button('Add Device'), "!!document.querySelector('#nv-peer-code')");
    await pressUntil(host, button('My Permanent Code'), `${testId('own-code')}?.textContent.trim().length > 10`);
    const code = (await host.evaluate(`${testId('own-code')}.textContent.trim()`)) as string;
    await pressUntil(host, button('Done'), "!document.querySelector('#nv-peer-code') && !document.querySelector('[data-testid=own-code]')");
    await pressUntil(controller, button('Add Device'), "!!document.querySelector('#nv-peer-code')");
    await type(controller, "document.querySelector('#nv-peer-code')", code);
    await press(controller, testId('send-pair-request'));
    // The request reaches the other program as a live event; until its signaling joins, a reload lists it instead.
    const stack = "!!document.querySelector('.nv-req-stack [data-request-id]')";
    await host.waitFor(stack, 10_000).catch(async () => {
      await host.send('Page.reload');
      await host.waitFor(stack, 30_000);
    });
    await press(host, button('Approve', "document.querySelector('.nv-req-stack')"));
    await openRemotePage(host);
    // The acceptance reaches the asking program as a live event; when it was missed, a reload lists the device.
    const listed = "!!document.querySelector('.nv-nav-item') && document.body.innerText.includes('1 online')";
    await controller.waitFor(listed, 10_000).catch(async () => {
      console.log('the acceptance did not arrive live; reloading the controller');
      await controller.send('Page.reload');
      await controller.waitFor("document.readyState === 'complete' && !!document.querySelector('.nv-page-toolbar')", 30_000);
    });
    await openRemotePage(controller);

    // The controlled display, under the controlled program's window (which hides while it is streamed).
    const started = await startProbeWindow(buildProbeWindow(workDir), b.display, PROBE_COLOUR);
    probe = started.probe;
    xservers.push(started.proc);
  }, 180_000);

  afterAll(async () => {
    for (const app of apps) await app.stop();
    for (const x of xservers) x.kill('SIGTERM');
    for (const home of homes) home.remove();
    await server?.close();
    fs.rmSync(workDir, { recursive: true, force: true });
  });

  it('refuses the engine’s own desktop capture at once instead of leaving it pending', async () => {
    const outcome = await host.evaluate(`Promise.race([
      navigator.mediaDevices.getDisplayMedia({ video: true }).then((s) => { s.getTracks().forEach((t) => t.stop()); return 'granted'; }, (e) => e.name),
      new Promise((r) => setTimeout(() => r('pending'), 5000)),
    ])`);
    expect(outcome).not.toBe('pending');
    expect(outcome).not.toBe('granted');
  });

  it('a session approved on the controlled side: its tray names the controller, and the window comes back after Close', async () => {
    await press(controller, testId('remote-connect'));
    await host.waitFor(`${testId('remote-approve')} !== null`, 15_000);
    await new Promise((r) => setTimeout(r, 400));
    saveScreenshot('remote-approval-program-en', await host.screenshot());
    await press(host, testId('remote-approve'));
    await host.waitFor(`${testId('controlled-banner')} !== null`, 15_000);
    // The stream hides the window at once, before the prompt has finished leaving: a hidden page
    // runs no animation, so what was leaving goes at once instead of waiting, live, for the window.
    await host.waitFor("document.visibilityState === 'hidden'", 10_000);
    await host.waitFor(`${testId('remote-approve')} === null`, 3_000);
    await trayNamesController();
    // As the user sees it, the pointer resting on the tray icon.
    await hostTray.hoverIcon();
    await new Promise((r) => setTimeout(r, 1_500));
    saveScreenshot('remote-tray-tooltip-en', await hostTray.grab());
    await useAndClose('remote-viewer-program-en');
    await trayNamesNobody();
    // Shown when the request came: shown again, without the tray.
    await hostWindowBack('remote-after-session-program-en');
  }, 90_000);

  it('a session with the PIN set in the controlled program’s settings, ended from its tray menu', async () => {
    await openSettingsTab(host, 'remote');
    await type(host, testId('remote-settings-pin'), '482913');
    await press(host, testId('remote-settings-save'));
    await host.waitFor("(localStorage.getItem('nuvok.remoteControl.pin') || '').includes(':')");
    await key(host, 'Escape', 'Escape', 27);
    await host.waitFor("!document.querySelector('[data-testid=remote-settings]')", 10_000);

    await press(controller, testId('remote-connect'));
    await controller.waitFor(`${testId('remote-pin-field')} !== null`, 15_000);
    await type(controller, testId('remote-pin-field'), '482913');
    saveScreenshot('remote-pin-program-en', await controller.screenshot());
    await press(controller, testId('remote-pin-connect'));
    await useSession();
    await trayNamesController();
    // "End remote session", the first item of the menu while a session runs, ends both sides.
    await hostTray.chooseFromMenu(
      1,
      () => controller.waitFor("!document.querySelector('[data-testid=remote-viewer]')", 10_000).then(() => true, () => false),
      async () => saveScreenshot('remote-tray-menu-en', await hostTray.grab()),
    );
    await hostStreamStopped();
    await trayNamesNobody();
    await hostWindowBack('remote-after-tray-end-program-en');
  }, 90_000);

  it('sessions with unattended access switched on in the Options dialog, in English and in Arabic', async () => {
    await press(host, testId('remote-options-btn'));
    // Once the dialog has read the stored trust and slid in, one press turns unattended access on.
    await host.waitFor(dialogAtRest, 10_000);
    await press(host, testId('remote-allow-unattended'));
    await host.waitFor(`${testId('remote-allow-unattended')}.getAttribute('aria-checked') === 'true'`, 5_000);
    saveScreenshot('remote-options-program-en', await host.screenshot());
    await press(host, testId('remote-options-save'));
    await host.waitFor(`${testId('remote-options-save')}?.textContent.includes('saved') || !${testId('remote-options')}`, 10_000);
    if (await host.evaluate(`!!${testId('remote-options')}`)) await key(host, 'Escape', 'Escape', 27);
    await host.waitFor(`!${testId('remote-options')}`, 10_000);

    // Its user puts the window away to the tray: the session does not leave it shown after.
    await press(host, "document.querySelector('.nv-titlebar-btn--close')");
    await host.waitFor("document.visibilityState === 'hidden'", 10_000);
    await press(controller, testId('remote-connect'));
    await useAndClose('remote-viewer-trusted-program-en');
    await new Promise((r) => setTimeout(r, 3_000));
    expect(await host.evaluate('document.visibilityState')).toBe('hidden');

    // The controlled program in Arabic, chosen in its preferences.
    await showHostWindow();
    await openSettingsTab(host, 'preferences');
    await press(host, "[...document.querySelectorAll('.nv-settings-lang [role=radio]')].find((b) => b.textContent === 'العربية')");
    await host.waitFor("document.querySelector('.nv-main-screen')?.getAttribute('dir') === 'rtl'", 10_000);
    await closeSettings(host);

    await controller.evaluate("localStorage.setItem('nuvok.lang', 'ar'); true");
    await controller.send('Page.reload');
    await controller.waitFor("document.readyState === 'complete' && document.querySelector('.nv-main-screen')?.getAttribute('dir') === 'rtl' && !!document.querySelector('.nv-page-toolbar')", 30_000);
    await openRemotePage(controller, 'التحكم عن بعد');
    await press(controller, testId('remote-connect'));
    await seesProbe();
    await controller.waitFor("document.querySelector('[data-testid=remote-viewer]').getAttribute('dir') === 'rtl' && document.querySelector('.nv-remote-live')?.textContent.includes('مباشر')");
    saveScreenshot('remote-viewer-program-ar', await controller.screenshot());
    await press(controller, testId('remote-close'));
    await hostStreamStopped();
    await hostWindowBack('remote-after-session-program-ar');
    await controller.evaluate("localStorage.setItem('nuvok.lang', 'en'); true");
    await controller.send('Page.reload');
    await controller.waitFor("document.readyState === 'complete' && !!document.querySelector('.nv-page-toolbar')", 30_000);
    await openRemotePage(controller);
  }, 240_000);

  // Connect and close, again and again: a connection that forms only by luck fails here. Each request
  // brings the controlled window forward and the accepted session hides it again to stream the screen:
  // this found the window left over the streamed screen (the show landing after the stream's start had
  // looked) and the controlled page stopped for good (hidden again before the engine had drawn it).
  it('twenty connect-and-close cycles in a row', async () => {
    for (let cycle = 1; cycle <= 20; cycle++) {
      await press(controller, testId('remote-connect'));
      await seesProbe().catch((error) => {
        throw new Error(`cycle ${cycle}: ${String(error)}`);
      });
      await press(controller, testId('remote-close'));
      await controller.waitFor("!document.querySelector('[data-testid=remote-viewer]')", 10_000);
      await hostStreamStopped();
    }
  }, 600_000);
});
