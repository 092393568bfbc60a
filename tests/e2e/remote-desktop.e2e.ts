// One desktop program controls another, each on its own X display, paired over
// the local coordination server inside the private network namespace. The
// controlled display shows a window of a known colour that reports the pointer
// buttons and keys it receives.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundlePage } from './harness/bundle';
import { launchDesktop, type DesktopApp } from './harness/desktop.mjs';
import { makeDeviceHome, until } from './harness/processes.mjs';
import { startLocalServer, type CoordinationServer } from '../../web/src/services/signaling/localServer.testkit';

const here = path.dirname(fileURLToPath(import.meta.url));
const PROBE_COLOUR = [255, 128, 0];

/** Starts an X server of its own; resolves with its display name. */
async function startXvfb(): Promise<{ display: string; proc: ChildProcess }> {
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

/** The probe window: its output lines, gathered as they come. */
function startProbe(binary: string, display: string) {
  const lines: string[] = [];
  const proc = spawn(binary, [PROBE_COLOUR.map((v) => v.toString(16).padStart(2, '0')).join('')], {
    env: { ...process.env, DISPLAY: display },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let rest = '';
  proc.stdout!.on('data', (chunk) => {
    rest += chunk;
    const parts = rest.split('\n');
    rest = parts.pop() ?? '';
    lines.push(...parts);
  });
  return { proc, lines };
}

type Side = { app: DesktopApp; page: Awaited<ReturnType<DesktopApp['page']>>; id: string; token: string };

describe.skipIf(process.env.NUVOK_IN_NETNS !== '1')('remote control between two desktop programs', () => {
  let server: CoordinationServer;
  const xservers: ChildProcess[] = [];
  const devices: ReturnType<typeof makeDeviceHome>[] = [];
  const apps: DesktopApp[] = [];
  let probe: ReturnType<typeof startProbe> | undefined;
  let probeBinary: string;
  let workDir: string;

  beforeAll(async () => {
    server = await startLocalServer();
    workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-remote-desktop-'));
    probeBinary = path.join(workDir, 'x11probe');
    execFileSync('cc', ['-O1', '-o', probeBinary, path.join(here, 'fixtures/x11Probe.c'), '-lX11']);
  }, 60_000);

  afterAll(async () => {
    probe?.proc.kill('SIGTERM');
    for (const app of apps) await app.stop();
    for (const x of xservers) x.kill('SIGTERM');
    for (const d of devices) d.remove();
    await server?.close();
    if (workDir) fs.rmSync(workDir, { recursive: true, force: true });
  });

  it('streams the controlled screen, carries a click, a key and clipboard text, and stops the native stream at the end', async () => {
    const code = await bundlePage(path.join(here, 'fixtures/remoteInDesktop.ts'), 'iife');
    const email = `remote-desktop-${Date.now()}@example.test`;
    const launch = async (name: string, register: boolean): Promise<Side & { display: string }> => {
      const x = await startXvfb();
      xservers.push(x.proc);
      const device = makeDeviceHome(`remote-${name}`);
      devices.push(device);
      const app = await launchDesktop({
        device,
        // Plain host candidates: nothing resolves ".local" names inside the namespace.
        env: { DISPLAY: x.display, QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --disable-features=WebRtcHideLocalIpsWithMdns' },
      });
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
    const controller = await launch('Controller Desk', true);
    const host = await launch('Controlled Desk', false);
    const run = (side: Side, body: string) => side.page.evaluate(`(async () => { const r = window.__remote; ${body} })()`);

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

    probe = startProbe(probeBinary, host.display);
    await until(() => probe!.lines.some((l) => l.startsWith('ready')), 10000, 'probe window');

    // The trusted controller gets the whole screen through the native stream.
    await run(controller, `await r.remote.startRemoteControl(${JSON.stringify(host.id)}); return true;`);
    let last: unknown = null;
    const pixel = (await until(async () => {
      const seen = (await run(controller, 'return r.receivedPixel();')) as { rgb: number[]; width: number; height: number } | null;
      last = seen;
      return seen && seen.rgb.every((v, i) => Math.abs(v - PROBE_COLOUR[i]) < 40) ? seen : null;
    }, 30000, 'the probe colour in the viewer').catch(async (error) => {
      const state = (side: Side) =>
        run(
          side,
          "const v = window.__video; const s = r.remote.state.remoteStream; let frame = null; try { const res = await fetch(window.__bridge.frameUrl(0), { cache: 'no-store' }); frame = [res.status, res.headers.get('X-Frame-Sequence')]; } catch (e) { frame = String(e); } const pc = r.remote.session && r.remote.session.pc; const rtp = []; if (pc) (await pc.getStats()).forEach((x) => { if (x.type === 'outbound-rtp' || x.type === 'inbound-rtp' || x.type === 'media-source') rtp.push([x.type, x.kind, x.framesEncoded, x.framesSent, x.framesReceived, x.framesDecoded, x.frames, x.qualityLimitationReason, x.encoderImplementation]); }); return { rtp, logs: r.logs, status: r.remote.state.status, current: r.remote.current, toasts: r.toasts, stream: s ? s.getTracks().map((t) => t.kind + ':' + t.readyState + ':' + t.muted) : null, video: v ? [v.readyState, v.videoWidth, v.paused, String(v.error && v.error.message)] : null, frame, hidden: document.hidden };",
        );
      throw new Error(`${String(error)}; last ${JSON.stringify(last)}; controller ${JSON.stringify(await state(controller))}; host ${JSON.stringify(await state(host))}`);
    })) as { width: number; height: number };
    expect(pixel.width).toBe(1920);
    expect(await run(host, 'return r.remote.state.banner;')).toBe('Controller Desk');

    // A click at the picture's centre lands at the display's centre; a key arrives.
    await until(() => run(controller, "return r.remote.sendInput({ event_type: 'mousemove', x: 0.5, y: 0.5 });"), 10000, 'input channel');
    await run(controller, `
      r.remote.sendInput({ event_type: 'mousedown', button: 'left', x: 0.5, y: 0.5 });
      r.remote.sendInput({ event_type: 'mouseup', button: 'left', x: 0.5, y: 0.5 });
      r.remote.sendInput({ event_type: 'keydown', key: 'q', code: 'KeyQ' });
      r.remote.sendInput({ event_type: 'keyup', key: 'q', code: 'KeyQ' });
      return true;`);
    await until(() => probe!.lines.includes('keyup q'), 10000, 'the key on the controlled display');
    const press = probe.lines.find((l) => l.startsWith('press 1 '))!;
    const [, , px, py] = press.split(' ').map(Number);
    expect(Math.abs(px - 960)).toBeLessThanOrEqual(1);
    expect(Math.abs(py - 540)).toBeLessThanOrEqual(1);

    // Clipboard text both ways: the controlled side through its native clipboard.
    await run(controller, "r.page.text = 'typed on the controller'; return true;");
    await until(async () => (await run(host, 'return window.__bridge.readClipboard().catch(() => "");')) === 'typed on the controller', 15000, 'text on the controlled clipboard');
    await run(host, "await window.__bridge.writeClipboard('copied on the controlled desk'); return true;");
    await until(() => run(controller, "return r.page.writes.includes('copied on the controlled desk');"), 15000, 'text back on the controller');

    // Closing ends both sides and the native stream.
    await run(controller, 'r.remote.endRemoteControl(true); return true;');
    await until(() => run(host, 'return r.remote.current === null && r.remote.state.banner === null;'), 10000, 'the controlled side ended');
    // Asked for anything newer than every frame: a running stream would hold and answer 204; a stopped one answers 503.
    const status = await until(async () => {
      const code = await run(host, "const res = await fetch(window.__bridge.frameUrl(Number.MAX_SAFE_INTEGER), { cache: 'no-store' }); return res.status;");
      return code === 503 ? code : null;
    }, 5000, 'the native stream stopped');
    expect(status).toBe(503);
  }, 180_000);
});
