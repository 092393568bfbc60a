// Two desktop programs, each on an X display of its own, paired over the local
// coordination server, with the remote-control test page in each and a probe
// window (known colour, reports buttons and keys, repaints on request) on the
// controlled display. Used by the desktop journey and the glass-to-glass figures.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundlePage } from './bundle';
import { launchDesktop, type DesktopApp } from './desktop.mjs';
import { makeDeviceHome, until } from './processes.mjs';
import { startLocalServer, type CoordinationServer } from '../../../web/src/services/signaling/localServer.testkit';

const fixtures = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../fixtures');

export type Side = { app: DesktopApp; page: Awaited<ReturnType<DesktopApp['page']>>; id: string; token: string; display: string };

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
  const lines: string[] = [];
  const proc = spawn(probeBinary, [hex(colour)], { env: { ...process.env, DISPLAY: display }, stdio: ['pipe', 'pipe', 'inherit'] });
  let rest = '';
  proc.stdout!.on('data', (chunk) => {
    rest += chunk;
    const parts = rest.split('\n');
    rest = parts.pop() ?? '';
    lines.push(...parts);
  });
  await until(() => lines.some((l) => l.startsWith('ready')), 10000, 'probe window');
  return { probe: { lines, paint: (rgb) => proc.stdin!.write(`${hex(rgb)}\n`) }, proc };
}

export async function startRemoteDesktops(probeColour: number[]) {
  const server: CoordinationServer = await startLocalServer();
  const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-remote-desktop-'));
  const probeBinary = buildProbeWindow(workDir);
  const code = await bundlePage(path.join(fixtures, 'remoteInDesktop.ts'), 'iife');
  const children: ChildProcess[] = [];
  const devices: ReturnType<typeof makeDeviceHome>[] = [];
  const apps: DesktopApp[] = [];
  const email = `remote-desktop-${Date.now()}@example.test`;

  const launch = async (name: string, register: boolean): Promise<Side> => {
    const x = await startXvfb();
    children.push(x.proc);
    const device = makeDeviceHome(`remote-${name.replace(/\W+/g, '-')}`);
    devices.push(device);
    // The engine's default settings, ".local" host candidates included.
    const app = await launchDesktop({ device, env: { DISPLAY: x.display } });
    apps.push(app);
    const page = await app.page();
    await page.evaluate(`localStorage.setItem('nuvok.serverUrl', ${JSON.stringify(`${server.url}/`)}); localStorage.setItem('nuvok.deviceName', ${JSON.stringify(name)}); true`);
    await page.evaluate(`${code};true`);
    const signed = (await page.evaluate(`(async () => {
      const r = window.__remote;
      const reply = ${register} ? await r.api.register(${JSON.stringify(email)}, 'password-9', 'E2E') : await r.api.login(${JSON.stringify(email)}, 'password-9');
      r.setAuthToken(reply.token);
      const id = r.loadIdentity();
      await r.api.registerDevice({ deviceId: id.deviceId, publicKey: id.publicKeyHex, name: ${JSON.stringify(name)}, platform: 'linux', nameIsDefault: false });
      return { token: reply.token, id: id.deviceId };
    })()`)) as { token: string; id: string };
    return { app, page, display: x.display, ...signed };
  };

  const run = (side: Side, body: string) => side.page.evaluate(`(async () => { const r = window.__remote; ${body} })()`);
  const controller = await launch('Controller Desk', true);
  const host = await launch('Controlled Desk', false);
  await run(controller, `await r.api.requestPairing(${JSON.stringify(controller.id)}, ${JSON.stringify(host.id)}); return true;`);
  await run(host, `const { pairings } = await r.api.getPairings(${JSON.stringify(host.id)}); await r.api.acceptPairing(pairings[0].pairingId); return true;`);
  await run(host, `await r.api.setRemoteTrust({ hostDeviceId: ${JSON.stringify(host.id)}, controllerDeviceId: ${JSON.stringify(controller.id)}, allowUnattended: true, viewOnly: false, autoEntireScreen: true }); return true;`);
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
