// The coordination client and the headless-host gate in real Chromium: CORS and
// the WebSocket from a page origin to the local coordination server, and the
// set-up / sign-in gate against a stand-in headless host.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ChildProcess } from 'node:child_process';
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebSocketServer, type WebSocket } from 'ws';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, serveStatic } from './harness/browser.mjs';
import { bundlePage } from './harness/bundle';
import { until } from './harness/processes.mjs';
import { startCoordinationServer } from './harness/coordinationServer';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const webDir = path.join(root, 'web');

const bundle = (entry: string) => bundlePage(path.join(webDir, entry), 'es');


let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

describe('coordination client in the browser', () => {
  let server: { url: string; proc: ChildProcess };
  let site: { url: string; close(): Promise<unknown> };
  let folder: string;

  beforeAll(async () => {
    server = await startCoordinationServer();
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-coord-page-'));
    fs.writeFileSync(path.join(folder, 'coord.js'), await bundle('src/services/signaling/testing/coordinationInPage.ts'));
    fs.writeFileSync(path.join(folder, 'index.html'), '<!doctype html><meta charset="utf-8"><script type="module" src="/coord.js"></script>');
    site = (await serveStatic(folder)) as typeof site;
  });
  afterAll(async () => {
    await site?.close();
    server?.proc.kill('SIGTERM');
    fs.rmSync(folder, { recursive: true, force: true });
  });

  async function device(): Promise<Page> {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`${site.url}/`);
    await page.evaluate((url) => localStorage.setItem('nuvok.serverUrl', `${url}/`), server.url);
    await page.waitForFunction(() => (window as unknown as { __coord?: unknown }).__coord !== undefined);
    return page;
  }

  it('signs in, registers, pairs and relays a shared text between two browser devices', async () => {
    const [a, b] = await Promise.all([device(), device()]);
    type Coord = {
      serverApi: Record<string, (...args: unknown[]) => Promise<Record<string, unknown>>>;
      loadIdentity(): { deviceId: string; publicKeyHex: string };
      setAuthToken(t: string): void;
      checkServerHealth(): Promise<boolean>;
      connect(token: string, id: string, accepted: string[]): void;
      sendSignal(to: string, payload: unknown): void;
      events: string[];
      received: unknown[];
    };
    const email = `e2e-${Date.now()}@example.test`;
    const signIn = (page: Page, register: boolean) =>
      page.evaluate(
        async ({ email, register }) => {
          const c = (window as unknown as { __coord: Coord }).__coord;
          const reply = register ? await c.serverApi.register(email, 'password-9', 'E2E') : await c.serverApi.login(email, 'password-9');
          c.setAuthToken(reply.token as string);
          const id = c.loadIdentity();
          await c.serverApi.registerDevice({ deviceId: id.deviceId, publicKey: id.publicKeyHex, name: register ? 'A' : 'B', platform: 'linux', nameIsDefault: false });
          return { token: reply.token as string, deviceId: id.deviceId, healthy: await c.checkServerHealth() };
        },
        { email, register },
      );
    const da = await signIn(a, true);
    const db = await signIn(b, false);
    expect(da.healthy).toBe(true);
    expect(da.deviceId).not.toBe(db.deviceId);

    await b.evaluate(({ token, id }) => (window as unknown as { __coord: Coord }).__coord.connect(token, id, []), { token: db.token, id: db.deviceId });
    await until(() => b.evaluate(() => (window as unknown as { __coord: Coord }).__coord.events.includes('connect')), 10000, 'b connected');

    // a asks, b sees the request and accepts; both then relay through the server.
    await a.evaluate(({ from, to }) => (window as unknown as { __coord: Coord }).__coord.serverApi.requestPairing(from, to), { from: da.deviceId, to: db.deviceId });
    await until(() => b.evaluate(() => (window as unknown as { __coord: Coord }).__coord.events.includes('pair_request')), 10000, 'pair request');
    await b.evaluate(async (id) => {
      const c = (window as unknown as { __coord: Coord }).__coord;
      const { pairings } = (await c.serverApi.getPairings(id)) as { pairings: Array<{ pairingId: number }> };
      await c.serverApi.acceptPairing(pairings[0].pairingId);
    }, db.deviceId);

    // b acts only on accepted peers: reconnect it with a as its accepted peer.
    await b.evaluate(({ token, id, peer }) => (window as unknown as { __coord: Coord }).__coord.connect(token, id, [peer]), { token: db.token, id: db.deviceId, peer: da.deviceId });
    await a.evaluate(({ token, id }) => (window as unknown as { __coord: Coord }).__coord.connect(token, id, []), { token: da.token, id: da.deviceId });
    await until(() => a.evaluate(() => (window as unknown as { __coord: Coord }).__coord.events.includes('connect')), 10000, 'a connected');
    await until(() => b.evaluate(() => (window as unknown as { __coord: Coord }).__coord.events.filter((e) => e === 'connect').length === 2), 10000, 'b reconnected');

    await a.evaluate((to) => (window as unknown as { __coord: Coord }).__coord.sendSignal(to, { type: 'text_share', text: 'hello', fromName: 'A' }), db.deviceId);
    const got = await until(() => b.evaluate(() => (window as unknown as { __coord: Coord }).__coord.received[0]), 10000, 'shared text');
    expect(got).toEqual({ from: da.deviceId, payload: { type: 'text_share', text: 'hello', fromName: 'A' } });

    // An authorised DELETE with a body passes the preflight too.
    const removed = await a.evaluate(async (id) => {
      const c = (window as unknown as { __coord: Coord }).__coord;
      await c.serverApi.deleteDevice(id);
      return ((await c.serverApi.getDevices()) as { devices: Array<{ id: string }> }).devices.map((d) => d.id);
    }, da.deviceId);
    expect(removed).toEqual([db.deviceId]);
  });
});

/** A stand-in headless host: the page with its marker, the local API and the change socket. */
async function startHeadlessHost(page: string) {
  const state = {
    initialized: false,
    password: '',
    tokens: new Set<string>(),
    infoStatus: 200,
    requests: [] as Array<{ path: string; body: unknown }>,
  };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://x');
    const send = (status: number, body: unknown) => {
      res.writeHead(status, { 'content-type': 'application/json' });
      res.end(JSON.stringify(body));
    };
    if (url.pathname === '/') {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<!doctype html><meta charset="utf-8"><meta name="nuvok-daemon" content="1"><div id="root"></div><script type="module" src="/gate.js"></script>');
      return;
    }
    if (url.pathname === '/gate.js') {
      res.writeHead(200, { 'content-type': 'text/javascript' });
      res.end(page);
      return;
    }
    let raw = '';
    req.on('data', (c) => (raw += c));
    req.on('end', () => {
      const body = raw ? JSON.parse(raw) : undefined;
      state.requests.push({ path: url.pathname, body });
      const authorised = state.tokens.has((req.headers.authorization ?? '').replace(/^Bearer /, ''));
      switch (url.pathname) {
        case '/api/local/info':
          if (state.infoStatus !== 200) return send(state.infoStatus, { error: 'down' });
          return send(200, { deviceId: 'HOSTDEVICE', version: '9.9.9', publicKey: 'ab'.repeat(32), initialized: state.initialized, displayName: 'NAS', bindAddress: '0.0.0.0', port: 8384 });
        case '/api/local/setup': {
          state.initialized = true;
          state.password = body.password;
          const token = `tok-${state.tokens.size + 1}`;
          state.tokens.add(token);
          return send(200, { token });
        }
        case '/api/local/auth/login': {
          if (body.password !== state.password) return send(401, {});
          const token = `tok-${state.tokens.size + 1}`;
          state.tokens.add(token);
          return send(200, { token });
        }
        case '/api/local/fs/list':
          return authorised ? send(200, { files: [] }) : send(401, { error: 'unauthorised' });
        default:
          return send(404, { error: 'not found' });
      }
    });
  });
  const sockets = new WebSocketServer({ noServer: true });
  const live = new Set<WebSocket>();
  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url ?? '/', 'http://x');
    if (url.pathname !== '/api/local/ws' || !state.tokens.has(url.searchParams.get('token') ?? '')) {
      socket.destroy();
      return;
    }
    sockets.handleUpgrade(req, socket, head, (ws) => {
      live.add(ws);
      ws.on('close', () => live.delete(ws));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = (server.address() as { port: number }).port;
  return {
    url: `http://127.0.0.1:${port}`,
    state,
    live,
    broadcast: (message: unknown) => live.forEach((ws) => ws.send(JSON.stringify(message))),
    dropSockets: () => live.forEach((ws) => ws.terminate()),
    close: () => {
      live.forEach((ws) => ws.terminate());
      server.closeAllConnections();
      return new Promise((r) => server.close(r));
    },
  };
}

describe('headless host gate in the browser', () => {
  let host: Awaited<ReturnType<typeof startHeadlessHost>>;

  beforeAll(async () => {
    host = await startHeadlessHost(await bundle('src/features/hostGate/testing/gateInPage.tsx'));
  });
  afterAll(() => host?.close());

  it('sets up, watches changes, falls back to sign-in when the host refuses the token, and signs in again', async () => {
    const page = await (await browser.newContext()).newPage();
    await page.goto(`${host.url}/`);
    const setup = page.getByTestId('daemon-setup');
    await setup.waitFor();

    await setup.locator('input[name=password]').fill('seven77');
    await setup.locator('input[name=confirm]').fill('seven77');
    await setup.locator('button[type=submit]').click();
    await expect.poll(() => setup.getByRole('alert').textContent()).toBe('Password is too short (minimum 8 characters)');
    await setup.locator('input[name=password]').fill('eight888');
    await setup.locator('input[name=confirm]').fill('eight889');
    await setup.locator('button[type=submit]').click();
    await expect.poll(() => setup.getByRole('alert').textContent()).toBe('Passwords do not match');
    expect(host.state.requests.filter((r) => r.path === '/api/local/setup')).toEqual([]);

    await setup.locator('input[name=displayName]').fill('  Basement NAS ');
    await setup.locator('input[name=confirm]').fill('eight888');
    await setup.locator('button[type=submit]').click();
    await page.getByTestId('main-screen').waitFor();
    expect(host.state.requests.find((r) => r.path === '/api/local/setup')?.body).toEqual({
      password: 'eight888',
      displayName: 'Basement NAS',
      authMode: 'standalone',
    });
    expect(await page.evaluate(() => localStorage.getItem('nuvok.daemon.token'))).toBe('tok-1');

    // The change socket is up after the sign-in and delivers host changes.
    await until(() => host.live.size === 1, 10000, 'change socket');
    host.broadcast({ type: 'change', folderPath: '/srv/photos', eventType: 'modify', filename: 'a.jpg' });
    const changes = () => page.evaluate(() => (window as unknown as { __gate: { changes: unknown[] } }).__gate.changes);
    await until(async () => (await changes()).length === 1, 10000, 'change message');
    expect(await changes()).toEqual([{ folderPath: '/srv/photos', eventType: 'modify', filename: 'a.jpg' }]);

    // The host goes away and comes back: the page reconnects on its own.
    host.dropSockets();
    await until(() => host.live.size === 1, 10000, 'change socket back');

    // The host forgets the token: the next call fails and the gate asks for the password.
    host.state.tokens.clear();
    const failure = await page.evaluate(() =>
      (window as unknown as { __gate: { bridge: { getFiles(p: string): Promise<unknown> } } }).__gate.bridge.getFiles('/srv/photos').then(
        () => 'resolved',
        (e: Error) => e.message,
      ),
    );
    expect(failure).toBe('daemon fs/list → 401 (unauthorised)');
    const login = page.getByTestId('daemon-login');
    await login.waitFor();
    expect(await page.evaluate(() => localStorage.getItem('nuvok.daemon.token'))).toBeNull();
    expect(await login.locator('code').textContent()).toBe('127.0.0.1:8384 · v9.9.9');

    await login.locator('input[name=password]').fill('wrong-password');
    await login.locator('button[type=submit]').click();
    await expect.poll(() => login.getByRole('alert').textContent()).toBe('Incorrect password');
    await login.locator('input[name=password]').fill('eight888');
    await login.locator('button[type=submit]').click();
    await page.getByTestId('main-screen').waitFor();
    await until(() => host.live.size === 1, 10000, 'change socket after sign-in');
  });

  it('shows the unreachable card when the host does not answer its info', async () => {
    host.state.infoStatus = 500;
    const page = await (await browser.newContext()).newPage();
    await page.goto(`${host.url}/`);
    const card = page.getByTestId('daemon-unreachable');
    await card.waitFor();
    expect(await card.locator('h1').textContent()).toBe('Daemon unreachable');
    expect(await card.locator('pre').textContent()).toBe('HTTP 500');
    host.state.infoStatus = 200;
  });
});
