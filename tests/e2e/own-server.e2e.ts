// A coordination server run as an owner would: on a network address of the
// private network namespace, with its data folder. Two desktop programs are
// pointed at it through Settings, get accounts there, pair by code through the
// screens and sync a folder; then the server is stopped and started again on
// the same data, and without a user step the programs reconnect, still paired,
// and a new file still syncs.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { CdpSession } from './harness/cdp.mjs';
import { launchDesktop, type DesktopApp } from './harness/desktop.mjs';
import { makeDeviceHome, until } from './harness/processes.mjs';
import { press } from './harness/press';
import { acceptFolder, button, cardOnline, ownCode, proposeFolder, sendCode, typeInto } from './harness/screens';
import { saveScreenshot } from './harness/screenshots.mjs';
import { createApiRequest } from '../../web/src/services/server/apiClient';
import { createServerApi } from '../../web/src/services/server/serverApi';
import { memoryStorage } from '../../web/src/shared/lib/storage';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
// The namespace's second address (scripts/in-netns.sh): not loopback, and not the one its default route leaves from.
const HOST = '10.213.0.2';

function freePortOn(host: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on('error', reject);
    probe.listen(0, host, () => {
      const { port } = probe.address() as net.AddressInfo;
      probe.close(() => resolve(port));
    });
  });
}

/** Starts server.mjs as its owner would and resolves once it listens. */
function startServer(port: number, data: string): Promise<ChildProcess> {
  const proc = spawn(process.execPath, [path.join(root, 'tools/coordination-server/server.mjs'), '--host', HOST, '--port', String(port), '--data', data], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    let out = '';
    proc.stdout!.on('data', (chunk) => {
      out += chunk;
      if (out.includes(`listening on http://${HOST}:${port}`)) resolve(proc);
    });
    proc.once('exit', (code) => reject(new Error(`the coordination server exited with ${code}: ${out}`)));
  });
}

async function stopServer(proc: ChildProcess) {
  if (proc.exitCode !== null) return;
  const exited = new Promise((r) => proc.once('exit', r));
  proc.kill('SIGTERM');
  await exited;
}

const footerSays = (text: string) => `document.querySelector('.nv-footer')?.textContent.includes(${JSON.stringify(text)})`;

const checkSays = (text: string) => `document.querySelector('[data-testid=server-check]')?.textContent === ${JSON.stringify(text)}`;

async function openConnectionSettings(page: CdpSession) {
  await press(page, button('Settings', "document.querySelector('.nv-nav')"), 'Settings');
  await press(page, "document.querySelector('.nv-settings-tab[data-tab=connection]')", 'the Connection tab');
}

/** Settings → Connection: an address typed in and saved; the line below Save says what answered there. */
async function saveAddress(page: CdpSession, url: string, expected: string) {
  await typeInto(page, "document.querySelector('input[name=serverUrl]')", url);
  await press(page, "document.querySelector('[data-testid=save-connection]')", 'Save');
  await page.waitFor(checkSays(expected), 15_000);
}

/** A web server of another kind on the network: it answers, without CORS. */
function otherWebServer(port: number): Promise<http.Server> {
  const site = http.createServer((_req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<html><body>Router login</body></html>');
  });
  return new Promise((resolve) => site.listen(port, HOST, () => resolve(site)));
}

/** Settings → Account: a new account on that server. */
async function createAccount(page: CdpSession, name: string, email: string) {
  await press(page, "document.querySelector('.nv-settings-tab[data-tab=account]')", 'the Account tab');
  await press(page, "[...document.querySelectorAll('[data-testid=auth-form] button')].find((b) => b.textContent.trim() === 'Create Account')", 'Create Account mode');
  await typeInto(page, "document.querySelector('[data-testid=auth-form] input[name=name]')", name);
  await typeInto(page, "document.querySelector('[data-testid=auth-form] input[name=email]')", email);
  await typeInto(page, "document.querySelector('[data-testid=auth-form] input[name=password]')", 'correct horse battery');
  await press(page, "document.querySelector('[data-testid=auth-form] button[type=submit]')", 'the Create Account button');
  // Signed in, the dialog closes by itself.
  await page.waitFor("!!localStorage.getItem('nuvok.token') && !document.querySelector('.nv-settings-tabs')", 20_000);
  await page.waitFor(footerSays('Server connected'), 30_000);
}

function apiFor(serverUrl: string, token: string) {
  return createServerApi(createApiRequest({ storage: memoryStorage({ 'nuvok.serverUrl': serverUrl, 'nuvok.token': token }), logError: () => {} }));
}

const fileIs = (file: string, text: string) => fs.existsSync(file) && fs.readFileSync(file, 'utf8') === text;

describe.skipIf(process.env.NUVOK_IN_NETNS !== '1')('a coordination server on the network, restarted on its data', () => {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-e2e-server-'));
  const apps: DesktopApp[] = [];
  const homes: ReturnType<typeof makeDeviceHome>[] = [];
  let server: ChildProcess | undefined;
  let port = 0;

  beforeAll(async () => {
    port = await freePortOn(HOST);
    server = await startServer(port, path.join(data, 'server'));
  });
  afterAll(async () => {
    for (const app of apps) await app.stop();
    for (const home of homes) home.remove();
    if (server) await stopServer(server);
    fs.rmSync(data, { recursive: true, force: true });
  });

  async function program(name: string) {
    const device = makeDeviceHome(name);
    homes.push(device);
    const app = await launchDesktop({ device });
    apps.push(app);
    const page = await app.page();
    await page.evaluate("localStorage.setItem('nuvok.lang', 'en'); true");
    await page.send('Page.reload');
    await page.waitFor("document.readyState === 'complete' && !!document.querySelector('.nv-main-screen')");
    return { page, home: device.home };
  }

  it('serves two programs pointed at it through Settings, and keeps them paired and syncing across a restart', async () => {
    const url = `http://${HOST}:${port}`;
    expect(fs.statSync(path.join(data, 'server')).mode & 0o777).toBe(0o700);
    const [a, b] = await Promise.all([program('own-server-a'), program('own-server-b')]);

    // A mistyped port, then a web server of another kind, then the coordination server.
    const closedPort = await freePortOn(HOST);
    const site = await otherWebServer(await freePortOn(HOST));
    await openConnectionSettings(a.page);
    await saveAddress(a.page, `http://${HOST}:${closedPort}`, 'Could not reach server. (Failed to fetch)');
    await saveAddress(a.page, `http://${HOST}:${(site.address() as net.AddressInfo).port}`, 'This address answers, but it is not a Nu-Vok coordination server.');
    saveScreenshot('own-server-not-coordination-en', await a.page.screenshot());
    await new Promise((r) => site.close(r));
    await saveAddress(a.page, url, 'Server connected');
    saveScreenshot('own-server-connection-en', await a.page.screenshot());
    await createAccount(a.page, 'Ann', 'ann@home.test');
    await openConnectionSettings(b.page);
    await saveAddress(b.page, `${url}/`, 'Server connected');
    await createAccount(b.page, 'Ben', 'ben@home.test');

    // B types A's code; A approves in its request stack.
    const codeA = await ownCode(a.page);
    await sendCode(b.page, codeA);
    await a.page.waitFor("!!document.querySelector('.nv-req-stack [data-request-id]')", 30_000);
    await press(a.page, button('Approve', "document.querySelector('.nv-req-stack')"), 'Approve in the request stack');
    const idA = codeA.replace(/-/g, '');
    const idB = (await ownCode(b.page)).replace(/-/g, '');
    await a.page.waitFor(cardOnline(idB), 30_000);
    await b.page.waitFor(cardOnline(idA), 30_000);

    // A proposes a folder from B's card; B accepts it from A's card. Each types the place it keeps it.
    const folderA = path.join(a.home, 'Nu-Vok', idB.slice(0, 7), 'Home');
    const folderB = path.join(b.home, 'Nu-Vok', idA.slice(0, 7), 'Home');
    await proposeFolder(a.page, idB, 'Home', folderA);
    await acceptFolder(b.page, idA, 'Home', folderB);
    await until(() => fs.existsSync(folderA) && fs.existsSync(path.join(folderB, 'Nu-Vok (do not delete).txt')), 30_000, 'both folders');
    fs.writeFileSync(path.join(folderA, 'before.txt'), 'written before the restart');
    await until(() => fileIs(path.join(folderB, 'before.txt'), 'written before the restart'), 90_000, 'the first file on B');

    // The server stops; both programs notice.
    await stopServer(server!);
    server = undefined;
    await a.page.waitFor(footerSays('Server disconnected'), 30_000);
    await b.page.waitFor(footerSays('Server disconnected'), 30_000);

    // It starts again on the same data and address; nobody touches the programs.
    server = await startServer(port, path.join(data, 'server'));
    await a.page.waitFor(footerSays('Server connected'), 60_000);
    await b.page.waitFor(footerSays('Server connected'), 60_000);
    await a.page.waitFor(cardOnline(idB), 30_000);
    await b.page.waitFor(cardOnline(idA), 30_000);
    const apiB = apiFor(url, (await b.page.evaluate("localStorage.getItem('nuvok.token')")) as string);
    const after = (await apiB.getPairings(idB)).pairings!.find((p) => p.peer.id === idA)!;
    expect(after).toMatchObject({ status: 'accepted', folders: [{ label: 'Home', status: 'accepted' }] });

    fs.writeFileSync(path.join(folderB, 'after.txt'), 'written after the restart');
    await until(() => fileIs(path.join(folderA, 'after.txt'), 'written after the restart'), 90_000, 'the new file on A');
    saveScreenshot('own-server-after-restart-en', await a.page.screenshot());
    for (const page of [a.page, b.page]) expect(page.problems.filter((p: string) => p.startsWith('exception'))).toEqual([]);
  }, 300_000);
});
