// Remote control between two Chromium devices, inside the private network
// namespace. Each signs in to one account and they pair through the web app's
// screens (connection settings, account form, Add Device, the request stack);
// then the remote-control test page, on the same origin and so the same device
// keys and session, takes over: the approval, PIN (set in its settings tab) and
// trusted (set in the Options dialog) paths, video that arrives and changes,
// input, clipboard both ways, view-only, the native-frame path against a
// stand-in frame endpoint, and teardown.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, serveStatic, webDist } from './harness/browser.mjs';
import { bundlePageWithStyles } from './harness/bundle';
import { saveScreenshot } from './harness/screenshots.mjs';
import { until } from './harness/processes.mjs';
import { startCoordinationServer } from './harness/coordinationServer';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');


/** A solid-colour PNG, for the stand-in frame endpoint. */
function solidPng(width: number, height: number, [r, g, b]: number[]): Buffer {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf: Buffer) => {
    let c = 0xffffffff;
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'ascii');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x++) row.set([r, g, b], 1 + x * 3);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

/** Serves frames like the native endpoint: a newer frame at once, else 204 after a wait. */
function startFrameEndpoint() {
  const state = { sequence: 0, colour: [0, 0, 255], requests: 0 };
  const server = http.createServer((req, res) => {
    state.requests++;
    const after = Number(new URL(req.url ?? '/', 'http://x').searchParams.get('after') ?? 0);
    const cors = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Expose-Headers': 'X-Frame-Sequence, X-Frame-Width, X-Frame-Height, X-Frame-Source-Fps, X-Frame-Process-Ms, X-Capture-Backend' };
    const answer = () => {
      if (state.sequence <= after) {
        res.writeHead(204, cors).end();
        return;
      }
      res.writeHead(200, {
        ...cors,
        'Content-Type': 'image/png',
        'Cache-Control': 'no-cache, no-store, must-revalidate',
        'X-Frame-Sequence': String(state.sequence),
        'X-Frame-Source-Fps': '10.0',
        'X-Frame-Process-Ms': '1.0',
        'X-Capture-Backend': 'test-endpoint',
      });
      res.end(solidPng(640, 360, state.colour));
    };
    if (state.sequence > after) answer();
    else setTimeout(answer, 200);
  });
  const ticker = setInterval(() => state.sequence++, 100);
  return new Promise<{ url: string; state: typeof state; close(): void }>((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      resolve({ url: `http://127.0.0.1:${port}`, state, close: () => (clearInterval(ticker), server.close()) });
    });
  });
}

type Remote = {
  remote: {
    state: Record<string, unknown> & { approval: { peerName: string } | null; pinPrompt: unknown; banner: string | null; status: string };
    current: { role: string; viewOnly: boolean } | null;
    startRemoteControl(id: string): Promise<void>;
    approve(): Promise<void>;
    submitRemotePin(pin: string): void;
    sendInput(m: unknown): boolean;
    endRemoteControl(notify?: boolean): void;
  };
  api: Record<string, (...args: unknown[]) => Promise<Record<string, unknown>>>;
  applied: Array<Record<string, unknown>>;
  toasts: string[];
  clipboard: { text: string; writes: string[] };
  page: { text: string; writes: string[] };
  streamCalls: string[];
  frameEndpoint: { base: string };
  events: string[];
  setAuthToken(t: string): void;
  loadIdentity(): { deviceId: string; publicKeyHex: string };
  hashPin(pin: string): string;
  receivedPixel(): { rgb: number[]; width: number; height: number } | null;
  rewrittenOffersAccepted(): Promise<Array<{ quality: string; ok: boolean; error?: string; firstPayload?: string }>>;
  setDevices(list: Array<{ id: string; name: string; online: boolean }>): void;
  connect(token: string, id: string, accepted: string[], events: string[]): void;
  paint(colour: string): void;
};

const R = 'window.__remote';
const run = <T,>(page: Page, body: string): Promise<T> => page.evaluate(`(async () => { const r = ${R}; ${body} })()`) as Promise<T>;
const near = (rgb: number[] | undefined, want: number[]) => Boolean(rgb) && rgb!.every((v, i) => Math.abs(v - want[i]) < 48);

describe.skipIf(process.env.NUVOK_IN_NETNS !== '1')('remote control between two browser devices', () => {
  let browser: Browser;
  let server: { url: string; proc: ChildProcess };
  let site: { url: string; close(): Promise<unknown> };
  let frames: Awaited<ReturnType<typeof startFrameEndpoint>>;
  let folder: string;
  let controller: Page;
  let host: Page;
  let ids: { controller: string; host: string };
  let tokens: { controller: string; host: string };

  beforeAll(async () => {
    // The engine's default settings, ".local" host candidates included.
    browser = await launchChromium();
    server = await startCoordinationServer();
    frames = await startFrameEndpoint();
    // The web app and, beside it on the same origin, the remote-control test page.
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-remote-page-'));
    fs.cpSync(webDist, folder, { recursive: true });
    const bundle = await bundlePageWithStyles(path.join(root, 'web/src/features/remote/testing/remoteScreensInPage.tsx'));
    fs.writeFileSync(path.join(folder, 'remote.js'), bundle.js);
    fs.writeFileSync(path.join(folder, 'remote.css'), bundle.css);
    fs.writeFileSync(
      path.join(folder, 'remote.html'),
      '<!doctype html><meta charset="utf-8"><link rel="stylesheet" href="/remote.css"><video id="v" muted playsinline style="position:absolute;width:1px;height:1px;opacity:0"></video><script>window.__video = document.getElementById("v");</script><script type="module" src="/remote.js"></script>',
    );
    site = (await serveStatic(folder)) as typeof site;

    const account = { email: `remote-${Date.now()}@example.test`, password: 'password-9' };
    /** The web app pointed at the server in its connection settings and signed in through its account form. */
    const signedIn = async (name: string, how: 'create' | 'log in') => {
      const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
      page.on('console', (m) => (m.type() === 'error' || m.type() === 'warning' || m.text().startsWith('[remote]')) && console.log(`[${name}]`, m.text()));
      await page.goto(`${site.url}/index.html`);
      await page.locator('.nv-nav button', { hasText: 'Settings' }).first().click();
      await page.locator('.nv-settings-tab[data-tab=connection]').click();
      await page.locator('input[name=serverUrl]').fill(`${server.url}/`);
      await page.getByTestId('save-connection').click();
      await page.getByTestId('server-check').filter({ hasText: 'Server connected' }).waitFor({ timeout: 15_000 });
      await page.locator('.nv-settings-tab[data-tab=account]').click();
      const form = page.getByTestId('auth-form');
      if (how === 'create') {
        await form.locator('button', { hasText: 'Create Account' }).first().click();
        await form.locator('input[name=name]').fill('E2E');
      }
      await form.locator('input[name=email]').fill(account.email);
      await form.locator('input[name=password]').fill(account.password);
      await form.locator('button[type=submit]').click();
      await page.locator('.nv-settings-tabs').waitFor({ state: 'detached', timeout: 20_000 });
      await page.locator('.nv-footer', { hasText: 'Server connected' }).waitFor({ timeout: 30_000 });
      return page;
    };
    controller = await signedIn('Controller Laptop', 'create');
    host = await signedIn('Host PC', 'log in');

    // Pairing: the host shows its permanent code, the controller's user types it, the host approves.
    await host.locator('.nv-nav-add-btn').click();
    await host.getByRole('radio', { name: 'My Permanent Code' }).click();
    const code = await until(async () => ((await host.getByTestId('own-code').textContent()) ?? '').trim(), 10000, 'the own code');
    await host.keyboard.press('Escape');
    await host.locator('.nv-modal').waitFor({ state: 'detached' });
    await controller.locator('.nv-nav-add-btn').click();
    await controller.locator('#nv-peer-code').fill(code);
    await controller.getByTestId('send-pair-request').click();
    await controller.locator('#nv-peer-code').waitFor({ state: 'detached' });
    // The request reaches the host as a live event; until its signaling joins, a reload lists it instead.
    const request = host.locator('.nv-req-stack [data-request-id]').first();
    await request.waitFor({ timeout: 10_000 }).catch(async () => {
      await host.reload();
      await request.waitFor({ timeout: 30_000 });
    });
    await host.locator('.nv-req-stack').getByRole('button', { name: 'Approve' }).click();
    const hostId = code.replace(/-/g, '');
    await controller.locator(`[data-device-id="${hostId}"] .nv-card-badge--online`).waitFor({ timeout: 30_000 });

    // The test page takes over on each side, with the keys and session the app left in the origin's storage.
    for (const page of [controller, host]) {
      await page.goto(`${site.url}/remote.html`);
      await page.waitForFunction(() => (window as unknown as { __remote?: unknown }).__remote !== undefined);
    }
    ids = { controller: await run<string>(controller, 'return r.loadIdentity().deviceId;'), host: hostId };
    expect(await run<string>(host, 'return r.loadIdentity().deviceId;')).toBe(hostId);
    tokens = {
      controller: (await controller.evaluate(() => localStorage.getItem('nuvok.token')))!,
      host: (await host.evaluate(() => localStorage.getItem('nuvok.token')))!,
    };
    // Each side knows the other by the name it gave it, not by the name the other chose.
    await join();
  }, 120_000);

  /** Gives each side its device list and opens its signaling. */
  async function join() {
    for (const [page, me, token, peer, peerName] of [
      [controller, ids.controller, tokens.controller, ids.host, 'Host PC'],
      [host, ids.host, tokens.host, ids.controller, 'Controller Laptop'],
    ] as const) {
      await page.evaluate(
        ({ token, id, peer, peerName }) => {
          const r = (window as unknown as { __remote: Remote }).__remote;
          r.setAuthToken(token);
          r.setDevices([{ id: peer, name: peerName, online: true }]);
          r.connect(token, id, [peer], r.events);
        },
        { token, id: me, peer, peerName },
      );
      await until(() => page.evaluate(() => (window as unknown as { __remote: Remote }).__remote.events.includes('connect')), 10000, 'signaling');
    }
  }

  afterAll(async () => {
    await browser?.close();
    await site?.close();
    frames?.close();
    server?.proc.kill('SIGTERM');
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  async function waitForColour(want: number[], what: string) {
    let last: unknown = null;
    try {
      return await until(async () => {
        const pixel = await run<{ rgb: number[] } | null>(controller, 'return r.receivedPixel();');
        last = pixel;
        return near(pixel?.rgb, want) ? pixel : null;
      }, 20000, what);
    } catch (error) {
      const seen = await run(controller, "const v = window.__video; return { toasts: r.toasts, status: r.remote.state.status, stream: !!r.remote.state.remoteStream, pc: r.remote.state.peerConnection && r.remote.state.peerConnection.connectionState, ready: v.readyState, w: v.videoWidth, paused: v.paused };");
      const hostSeen = await run(host, 'return { current: r.remote.current, banner: r.remote.state.banner, approval: r.remote.state.approval, toasts: r.toasts };');
      throw new Error(`${String(error)}; last pixel ${JSON.stringify(last)}; controller ${JSON.stringify(seen)}; host ${JSON.stringify(hostSeen)}`);
    }
  }

  async function endAndCheck() {
    await controller.click('[data-testid=remote-close]');
    await until(() => run<boolean>(host, 'return r.remote.current === null && r.remote.state.banner === null;'), 10000, 'host torn down');
    expect(await run(controller, 'return r.remote.current;')).toBeNull();
  }

  /** The peer's card → Options on the host: both switches set as asked, Save, then the dialog closed. */
  async function setTrust(want: { allowUnattended: boolean; viewOnly: boolean }) {
    await host.click('[data-testid=remote-options-btn]');
    await host.waitForSelector('[data-testid=remote-options]');
    // One switch pressed right after the other: both must hold.
    for (const [id, on] of [['remote-allow-unattended', want.allowUnattended], ['remote-view-only', want.viewOnly]] as const) {
      if ((await host.getAttribute(`[data-testid=${id}]`, 'aria-checked')) !== String(on)) await host.click(`[data-testid=${id}]`);
    }
    expect(await host.getAttribute('[data-testid=remote-allow-unattended]', 'aria-checked')).toBe(String(want.allowUnattended));
    expect(await host.getAttribute('[data-testid=remote-view-only]', 'aria-checked')).toBe(String(want.viewOnly));
    await host.click('[data-testid=remote-options-save]');
    await host.getByTestId('remote-options-save').filter({ hasText: 'saved' }).waitFor();
    await host.keyboard.press('Escape');
    await host.waitForSelector('[data-testid=remote-options]', { state: 'detached' });
  }

  it("takes this Chromium's own offers, rewritten, in setLocalDescription with H.264 first", async () => {
    const results = await run<Array<{ ok: boolean; firstPayload?: string; error?: string }>>(controller, 'return r.rewrittenOffersAccepted();');
    for (const result of results) {
      expect(result.error).toBeUndefined();
      expect(result.ok).toBe(true);
      expect(result.firstPayload).toMatch(/H264\/90000/i);
    }
  });

  it('asks the host, shows the known name, streams, carries input and clipboard, and tears down both sides', async () => {
    saveScreenshot('remote-page-en', await controller.screenshot());
    await controller.click('[data-testid=remote-options-btn]');
    await controller.waitForSelector('[data-testid=remote-options]');
    saveScreenshot('remote-options-en', await controller.screenshot());
    await controller.keyboard.press('Escape');
    await controller.waitForSelector('[data-testid=remote-options]', { state: 'detached' });
    await controller.click('[data-testid=remote-connect]');
    await host.waitForSelector('[data-testid=remote-approval-text]');
    expect(await host.textContent('[data-testid=remote-approval-text]')).toBe('Device Controller Laptop wants to control your screen. Allow?');
    saveScreenshot('remote-approval-en', await host.screenshot());
    await host.click('[data-testid=remote-approve]');
    await host.waitForSelector('[data-testid=controlled-banner]');
    expect(await run(host, 'return r.remote.state.banner;')).toBe('Controller Laptop');

    const first = await waitForColour([255, 0, 0], 'red picture');
    await controller.waitForSelector('[data-testid=remote-video]:not(.is-hidden)');
    saveScreenshot('remote-viewer-en', await controller.screenshot());
    saveScreenshot('remote-banner-en', await host.screenshot());
    expect(first).toMatchObject({ width: 1280, height: 720 });
    await run(host, "r.paint('#00ff00'); return true;");
    await waitForColour([0, 255, 0], 'green picture');

    await until(() => run<boolean>(controller, "return r.remote.sendInput({ event_type: 'mousemove', x: 0.5, y: 0.5 });"), 10000, 'input channel open');
    await run(controller, `
      r.remote.sendInput({ event_type: 'mousedown', button: 'left', x: 0.5, y: 0.5 });
      r.remote.sendInput({ event_type: 'mouseup', button: 'left', x: 0.5, y: 0.5 });
      r.remote.sendInput({ event_type: 'wheel', x: 250, y: 0, posX: 0.5, posY: 0.5 });
      r.remote.sendInput({ event_type: 'keydown', key: 'a', code: 'KeyA' });
      r.remote.sendInput({ event_type: 'keyup', key: 'a', code: 'KeyA' });
      return true;`);
    const applied = await until(async () => {
      const list = await run<Array<Record<string, unknown>>>(host, 'return r.applied;');
      return list.some((m) => m.event_type === 'keyup') ? list : null;
    }, 10000, 'input applied');
    expect(applied.map((m) => m.event_type)).toEqual(['mousemove', 'mousedown', 'mouseup', 'wheel', 'keydown', 'keyup']);
    expect(applied[3]).toMatchObject({ x: 2, y: 0 });

    await run(controller, "r.page.text = 'from the controller'; return true;");
    await until(() => run<boolean>(host, "return r.clipboard.writes.includes('from the controller');"), 10000, 'clipboard to host');
    await run(host, "r.clipboard.text = 'from the host'; return true;");
    await until(() => run<boolean>(controller, "return r.page.writes.includes('from the host');"), 10000, 'clipboard to controller');

    await controller.click('[data-testid=remote-close]');
    await until(() => run<boolean>(host, 'return r.remote.current === null && r.remote.state.banner === null;'), 10000, 'host torn down');
    expect(await run(controller, 'return r.remote.current;')).toBeNull();
    expect(await controller.$('[data-testid=remote-viewer]')).toBeNull();
    expect(await run(host, 'return r.toasts;')).toContain('remoteDisconnected');
  }, 90_000);

  it('asks for a PIN, refuses a wrong one and accepts the right one without a prompt', async () => {
    // The host's user sets a PIN in the remote-control settings.
    await host.fill('[data-testid=remote-settings-pin]', '4321');
    await host.click('[data-testid=remote-settings-save]');
    await until(() => host.evaluate(() => (localStorage.getItem('nuvok.remoteControl.pin') ?? '').includes(':')), 5000, 'the PIN stored');
    try {
      await controller.click('[data-testid=remote-connect]');
      await controller.fill('[data-testid=remote-pin-field]', '1111');
      await controller.click('[data-testid=remote-pin-connect]');
      // Refused: the prompt comes back.
      await until(() => run(controller, 'return r.remote.state.pinPrompt;'), 10000, 'PIN prompt again');
      await controller.locator('[data-testid=remote-pin-field]').last().fill('4321');
      await controller.locator('[data-testid=remote-pin-connect]').last().click();
      await waitForColour([0, 255, 0], 'picture after the PIN');
      expect(await run(host, 'return r.remote.state.approval;')).toBeNull();
      await endAndCheck();
    } finally {
      // The host's user removes the PIN again, so the next journey is asked for approval.
      await host.click('[data-testid=remote-remove-pin]');
      await until(() => host.evaluate(() => localStorage.getItem('nuvok.remoteControl.pin') === null), 5000, 'the PIN removed');
    }
  }, 60_000);

  it('lets a trusted view-only controller watch the native frames, and stops the native stream at the end', async () => {
    await run(host, `r.frameEndpoint.base = ${JSON.stringify(frames.url)}; r.hostKind.desktop = true; return true;`);
    await setTrust({ allowUnattended: true, viewOnly: true });
    await controller.click('[data-testid=remote-connect]');
    await waitForColour([0, 0, 255], 'blue native frame');
    frames.state.colour = [255, 255, 0];
    await waitForColour([255, 255, 0], 'yellow native frame');
    expect(await run(host, 'return r.remote.current;')).toMatchObject({ role: 'host', viewOnly: true });
    expect(await run(host, 'return r.streamCalls;')).toEqual(['start']);

    const before = (await run<unknown[]>(host, 'return r.applied;')).length;
    await until(() => run<boolean>(controller, "return r.remote.sendInput({ event_type: 'mousedown', button: 'left', x: 0.1, y: 0.1 });"), 10000, 'input open');
    await run(controller, "r.page.text = 'view-only text'; return true;");
    await new Promise((r) => setTimeout(r, 2500));
    expect((await run<unknown[]>(host, 'return r.applied;')).length).toBe(before);
    expect(await run<string[]>(host, 'return r.clipboard.writes;')).not.toContain('view-only text');

    await endAndCheck();
    expect(await run(host, 'return r.streamCalls;')).toEqual(['start', 'stop']);
    await run(host, 'r.hostKind.desktop = false; return true;');
    await setTrust({ allowUnattended: false, viewOnly: false });
  }, 60_000);

  it('shows the screens in Arabic, right to left', async () => {
    for (const page of [controller, host]) {
      await page.evaluate(() => localStorage.setItem('nuvok.lang', 'ar'));
      await page.reload();
      await page.waitForFunction(() => (window as unknown as { __remote?: unknown }).__remote !== undefined);
    }
    await join();
    saveScreenshot('remote-page-ar', await controller.screenshot());
    await controller.click('[data-testid=remote-options-btn]');
    await controller.waitForSelector('[data-testid=remote-options]');
    saveScreenshot('remote-options-ar', await controller.screenshot());
    await controller.keyboard.press('Escape');
    await controller.waitForSelector('[data-testid=remote-options]', { state: 'detached' });
    await controller.click('[data-testid=remote-connect]');
    await host.waitForSelector('[data-testid=remote-approval-text]');
    expect(await host.getAttribute('div[dir]', 'dir')).toBe('rtl');
    saveScreenshot('remote-approval-ar', await host.screenshot());
    await host.click('[data-testid=remote-approve]');
    await waitForColour([255, 0, 0], 'picture in the Arabic session');
    await controller.waitForSelector('[data-testid=remote-video]:not(.is-hidden)');
    await controller.click('[data-testid=remote-lock]');
    saveScreenshot('remote-viewer-ar', await controller.screenshot());
    saveScreenshot('remote-banner-ar', await host.screenshot());
    await controller.click('[data-testid=remote-close]');
    await until(() => run<boolean>(host, 'return r.remote.current === null;'), 10000, 'host torn down');
  }, 60_000);
});
