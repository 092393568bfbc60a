// Two desktop programs, each on an X display of its own with a system tray,
// signed in to one account and paired through their screens over the local
// coordination server, the controlled one trusting the other for unattended
// access in its Options dialog; then the remote-control test page in each and a
// probe window (known colour, reports buttons and keys, repaints on request) on
// the controlled display. Used by the desktop journey and the glass-to-glass figures.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundlePage } from './bundle';
import type { CdpSession } from './cdp.mjs';
import { launchDesktop, type DesktopApp } from './desktop.mjs';
import { makeDeviceHome, outputLines, until } from './processes.mjs';
import { press } from './press';
import { button, cardOnline, closeDialogs, dialogAtRest, ownCode, sendCode, signIn, useServer } from './screens';
import { startTrayHost, type TrayHost } from './trayHost';
import { startLocalServer, type CoordinationServer } from '../../../web/src/services/signaling/localServer.testkit';
import { createApiRequest } from '../../../web/src/services/server/apiClient';
import { createServerApi } from '../../../web/src/services/server/serverApi';
import { memoryStorage } from '../../../web/src/shared/lib/storage';

const fixtures = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../fixtures');

export type Side = { app: DesktopApp; page: Awaited<ReturnType<DesktopApp['page']>>; id: string; token: string; display: string; tray: TrayHost };

export interface Probe {
  lines: string[];
  paint(rgb: number[]): void;
}

export async function startXvfb(): Promise<{ display: string; proc: ChildProcess }> {
  for (let n = 140 + (process.pid % 40); n < 400; n++) {
    if (fs.existsSync(`/tmp/.X11-unix/X${n}`) || fs.existsSync(`/tmp/.X${n}-lock`)) continue;
    const proc = spawn('Xvfb', [`:${n}`, '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
    try {
      await until(() => fs.existsSync(`/tmp/.X11-unix/X${n}`), 10000, `Xvfb :${n}`);
      return { display: `:${n}`, proc };
    } catch {
      proc.kill('SIGKILL');
    }
  }
  throw new Error('no free X display');
}

const hex = (rgb: number[]) => rgb.map((v) => v.toString(16).padStart(2, '0')).join('');

/** Builds the probe window's program into `workDir`; answers its path. */
export function buildProbeWindow(workDir: string): string {
  const probeBinary = path.join(workDir, 'x11probe');
  execFileSync('cc', ['-O1', '-o', probeBinary, path.join(fixtures, 'x11Probe.c'), '-lX11']);
  return probeBinary;
}

/** Covers `display` with the probe window in `colour`; answers once it is mapped. */
export async function startProbeWindow(probeBinary: string, display: string, colour: number[]): Promise<{ probe: Probe; proc: ChildProcess }> {
  const proc = spawn(probeBinary, [hex(colour)], { env: { ...process.env, DISPLAY: display }, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = outputLines(proc);
  await until(() => lines.some((l) => l.startsWith('ready')), 10000, 'probe window');
  return { probe: { lines, paint: (rgb) => proc.stdin!.write(`${hex(rgb)}\n`) }, proc };
}

const testId = (id: string) => `document.querySelector('[data-testid=${id}]')`;

/** Remote Control → the peer's card → Options: unattended access switched on and saved. */
export async function trustForUnattended(page: CdpSession, peerId: string) {
  await press(page, "[...document.querySelectorAll('.nv-nav-item')].find((b) => b.textContent.includes('Remote Control'))", 'Remote Control');
  await press(page, `document.querySelector('[data-testid=remote-card][data-device-id="${peerId}"] [data-testid=remote-options-btn]')`, 'Options');
  await page.waitFor(dialogAtRest, 10_000);
  await press(page, testId('remote-allow-unattended'), 'Allow unattended access');
  await page.waitFor(`${testId('remote-allow-unattended')}.getAttribute('aria-checked') === 'true'`, 5_000);
  await press(page, testId('remote-options-save'), 'Save');
  await page.waitFor(`${testId('remote-options-save')}?.textContent.includes('saved') || !${testId('remote-options')}`, 10_000);
  await closeDialogs(page);
}

export async function startRemoteDesktops(probeColour: number[]) {
  const server: CoordinationServer = await startLocalServer();
  const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-remote-desktop-'));
  const probeBinary = buildProbeWindow(workDir);
  const code = await bundlePage(path.join(fixtures, 'remoteInDesktop.ts'), 'iife');
  const children: ChildProcess[] = [];
  const devices: ReturnType<typeof makeDeviceHome>[] = [];
  const apps: DesktopApp[] = [];
  const account = { name: 'E2E', email: `remote-desktop-${Date.now()}@example.test`, password: 'password-9' };

  /** A program on its own display, pointed at the server and signed in through its settings. */
  const launch = async (name: string, how: 'create' | 'log in') => {
    const x = await startXvfb();
    children.push(x.proc);
    const tray = await startTrayHost(workDir, x.display);
    children.push(tray.proc);
    const device = makeDeviceHome(`remote-${name.replace(/\W+/g, '-')}`);
    devices.push(device);
    // The engine's default settings, ".local" host candidates included.
    const app = await launchDesktop({ device, env: { DISPLAY: x.display } });
    apps.push(app);
    const page = await app.page();
    await page.evaluate("localStorage.setItem('nuvok.lang', 'en'); true");
    await page.send('Page.reload');
    await page.waitFor("document.readyState === 'complete' && !!document.querySelector('.nv-main-screen')");
    await useServer(page, `${server.url}/`);
    await signIn(page, how, account);
    return { app, page, display: x.display, tray };
  };
  const c = await launch('Controller Desk', 'create');
  const h = await launch('Controlled Desk', 'log in');

  // Pairing: the controller's user types the controlled desk's code; the controlled desk approves.
  const hostCode = await ownCode(h.page);
  await sendCode(c.page, hostCode);
  const stack = "!!document.querySelector('.nv-req-stack [data-request-id]')";
  // The request reaches the other program as a live event; until its signaling joins, a reload lists it instead.
  await h.page.waitFor(stack, 10_000).catch(async () => {
    await h.page.send('Page.reload');
    await h.page.waitFor(stack, 30_000);
  });
  await press(h.page, button('Approve', "document.querySelector('.nv-req-stack')"), 'Approve in the request stack');
  const hostId = hostCode.replace(/-/g, '');
  const controllerId = (await ownCode(c.page)).replace(/-/g, '');
  await h.page.waitFor(cardOnline(controllerId), 30_000);
  await c.page.waitFor(cardOnline(hostId), 30_000).catch(async () => {
    await c.page.send('Page.reload');
    await c.page.waitFor(cardOnline(hostId), 30_000);
  });
  await trustForUnattended(h.page, controllerId);

  // The programs' own remote control steps aside (each user logs out in Settings → Account) so the
  // test page, on the same device keys and signed in to the same account, is the one that answers.
  const accountApi = createServerApi(createApiRequest({ storage: memoryStorage({ 'nuvok.serverUrl': server.url }), logError: () => {} }));
  const handOver = async (side: typeof c, id: string): Promise<Side> => {
    await press(side.page, button('Settings', "document.querySelector('.nv-nav')"), 'Settings');
    await press(side.page, "document.querySelector('.nv-settings-tab[data-tab=account]')", 'the Account tab');
    await press(side.page, testId('sign-out'), 'Log Out');
    await side.page.waitFor("!localStorage.getItem('nuvok.token')", 10_000);
    await closeDialogs(side.page);
    // Log Out ended the program's token on the server: the test page signs in afresh.
    const { token } = await accountApi.login(account.email, account.password);
    await side.page.evaluate(`${code};true`);
    await side.page.evaluate(`window.__remote.setAuthToken(${JSON.stringify(token)}); true`);
    return { ...side, id, token };
  };
  const controller = await handOver(c, controllerId);
  const host = await handOver(h, hostId);

  const run = (side: Side, body: string) => side.page.evaluate(`(async () => { const r = window.__remote; ${body} })()`);
  for (const [self, peer, peerName] of [
    [controller, host, 'Controlled Desk'],
    [host, controller, 'Controller Desk'],
  ] as const) {
    await run(self, `r.setDevices([{ id: ${JSON.stringify(peer.id)}, name: ${JSON.stringify(peerName)}, online: true }]); r.connect(${JSON.stringify(self.token)}, ${JSON.stringify(self.id)}, [${JSON.stringify(peer.id)}], r.events); return true;`);
    await until(() => run(self, "return r.events.includes('connect');"), 15000, 'signaling');
  }

  const { probe, proc: probeProc } = await startProbeWindow(probeBinary, host.display, probeColour);
  children.push(probeProc);

  return {
    controller,
    host,
    probe,
    run,
    async stop() {
      probeProc.stdin?.end();
      for (const app of apps) await app.stop();
      for (const child of children) child.kill('SIGTERM');
      for (const d of devices) d.remove();
      await server.close();
      fs.rmSync(workDir, { recursive: true, force: true });
    },
  };
}
