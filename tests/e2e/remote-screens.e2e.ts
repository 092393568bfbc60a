// Remote control through the real screens of two desktop programs, each on an X
// display of its own: both continue as guests, the pairing is asked for through
// the server's API and approved in the controlled program's request stack, the
// controlled one trusts the other; the controller opens the Remote Control page, presses
// Connect on the card and sees the controlled display (a window of a known colour)
// in the viewer; then the same in Arabic.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ChildProcess } from 'node:child_process';
import { launchDesktop, type DesktopApp } from './harness/desktop.mjs';
import { makeDeviceHome } from './harness/processes.mjs';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { buildProbeWindow, startProbeWindow, startXvfb } from './harness/remoteDesktops';
import { press } from './harness/press';
import { saveScreenshot } from './harness/screenshots.mjs';
import { startLocalServer, type CoordinationServer } from '../../web/src/services/signaling/localServer.testkit';
import { createApiRequest } from '../../web/src/services/server/apiClient';
import { createServerApi } from '../../web/src/services/server/serverApi';
import { memoryStorage } from '../../web/src/shared/lib/storage';


const apiFor = (serverUrl: string, token: string) =>
  createServerApi(createApiRequest({ storage: memoryStorage({ 'nuvok.serverUrl': `${serverUrl}/`, 'nuvok.token': token }), logError: () => {} }));

describe.skipIf(process.env.NUVOK_IN_NETNS !== '1')('remote control through the screens of two programs', () => {
  let server: CoordinationServer;
  const apps: DesktopApp[] = [];
  const homes: ReturnType<typeof makeDeviceHome>[] = [];
  const xservers: ChildProcess[] = [];
  const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-remote-screens-'));

  beforeAll(async () => {
    server = await startLocalServer();
  });
  afterAll(async () => {
    for (const app of apps) await app.stop();
    for (const x of xservers) x.kill('SIGTERM');
    for (const home of homes) home.remove();
    await server?.close();
    fs.rmSync(workDir, { recursive: true, force: true });
  });

  async function desktop(name: string, lang: string) {
    const x = await startXvfb();
    xservers.push(x.proc);
    const device = makeDeviceHome(name);
    homes.push(device);
    const app = await launchDesktop({
      device,
      env: { DISPLAY: x.display, QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --disable-features=WebRtcHideLocalIpsWithMdns' },
    });
    apps.push(app);
    const page = await app.page();
    await page.evaluate(`localStorage.setItem('nuvok.serverUrl', ${JSON.stringify(`${server.url}/`)}); localStorage.setItem('nuvok.lang', '${lang}'); true`);
    await page.send('Page.reload');
    await page.waitFor("document.readyState === 'complete' && !!document.querySelector('.nv-main-screen')");
    await press(page, "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Continue as Guest' || b.textContent.trim() === 'المتابعة كضيف')");
    await page.waitFor("!!localStorage.getItem('nuvok.token') && !!document.querySelector('.nv-page-toolbar')", 30_000);
    await page.waitFor("document.querySelector('.nv-footer')?.textContent.includes('Server connected')", 30_000);
    const token = (await page.evaluate("localStorage.getItem('nuvok.token')")) as string;
    return { app, page, token, display: x.display };
  }

  it('connects from the device card, shows the controlled screen in the viewer and closes it', async () => {
    const controller = await desktop('remote-screens-a', 'en');
    const host = await desktop('remote-screens-b', 'en');
    const apiC = apiFor(server.url, controller.token);
    const apiH = apiFor(server.url, host.token);
    const idC = (await apiC.getDevices()).devices![0].id;
    const idH = (await apiH.getDevices()).devices![0].id;
    // The request reaches a program as a live event; until its signaling joins, a reload lists it instead.
    await apiC.requestPairing(idC, idH);
    const stack = "!!document.querySelector('.nv-req-stack [data-request-id]')";
    await host.page.waitFor(stack, 10_000).catch(async () => {
      await host.page.send('Page.reload');
      await host.page.waitFor(stack, 30_000);
    });
    // The controlled program's user approves the request in its request stack.
    await press(host.page, "[...document.querySelector('.nv-req-stack').querySelectorAll('button')].find((b) => b.textContent.trim() === 'Approve')");
    await host.page.waitFor(`!!document.querySelector('[data-device-id="${idC}"]')`, 30_000);
    await apiH.setRemoteTrust({ hostDeviceId: idH, controllerDeviceId: idC, allowUnattended: true, viewOnly: false, autoEntireScreen: true });

    // The stream hides the controlled program's window: what the viewer shows is the probe window under it.
    const probeColour = [40, 160, 90];
    const { proc: probe } = await startProbeWindow(buildProbeWindow(workDir), host.display, probeColour);
    xservers.push(probe);

    const session = async (lang: 'en' | 'ar', navText: string) => {
      await press(controller.page, `[...document.querySelectorAll('.nv-nav-item')].find((b) => b.textContent.includes(${JSON.stringify(navText)}))`);
      await controller.page.waitFor(`!!document.querySelector('[data-device-id="${idH}"] [data-testid=remote-connect]:not([disabled])')`, 30_000);
      await new Promise((r) => setTimeout(r, 400));
      saveScreenshot(`remote-page-program-${lang}`, await controller.page.screenshot());
      await press(controller.page, `document.querySelector('[data-device-id="${idH}"] [data-testid=remote-connect]')`);
      await controller.page
        .waitFor("(() => { const v = document.querySelector('[data-testid=remote-video]'); return !!v && v.videoWidth > 0 && !v.classList.contains('is-hidden'); })()", 30_000)
        .catch(async (error) => {
          saveScreenshot('debug-remote-controller', await controller.page.screenshot());
          const hostSays = await host.page.evaluate('document.body.innerText.slice(0, 400)');
          throw new Error(`${String(error)}; host: ${JSON.stringify(hostSays)}`);
        });
      const size = (await controller.page.evaluate("(() => { const v = document.querySelector('[data-testid=remote-video]'); return [v.videoWidth, v.videoHeight]; })()")) as number[];
      expect(size).toEqual([1920, 1080]);
      // The decoded frame's centre has the probe's colour (within what the codec changes).
      await controller.page.waitFor(
        `(() => { const v = document.querySelector('[data-testid=remote-video]'); const c = document.createElement('canvas'); c.width = 64; c.height = 36;
          const g = c.getContext('2d'); g.drawImage(v, 0, 0, 64, 36); const p = g.getImageData(32, 18, 1, 1).data;
          return ${JSON.stringify(probeColour)}.every((want, i) => Math.abs(p[i] - want) < 30); })()`,
        20_000,
      );
      saveScreenshot(`remote-viewer-program-${lang}`, await controller.page.screenshot());

      await press(controller.page, "document.querySelector('[data-testid=remote-close]')");
      await controller.page.waitFor("!document.querySelector('[data-testid=remote-viewer]')", 10_000);
      // The session has ended on the controlled side too: its native screen stream is stopped.
      await host.page.waitFor(
        "fetch(window.__NUVOK_HOST__.frameUrl(Number.MAX_SAFE_INTEGER), { cache: 'no-store' }).then((r) => r.status === 503)",
        15_000,
      );
    };

    await session('en', 'Remote Control');
    await controller.page.evaluate("localStorage.setItem('nuvok.lang', 'ar'); true");
    await controller.page.send('Page.reload');
    await controller.page.waitFor("document.readyState === 'complete' && document.querySelector('.nv-main-screen')?.getAttribute('dir') === 'rtl' && !!document.querySelector('.nv-page-toolbar')", 30_000);
    await controller.page.waitFor("document.querySelector('.nv-footer')?.textContent.trim().length > 0", 30_000);
    await session('ar', 'التحكم عن بعد');
  }, 240_000);
});
