// The program against a peer of the earliest make (fixtures/plainPeer.ts): a
// hello without extensions, text frames only, chunks served at the peer's own
// size, large manifests as several ordinary messages. The program offers to
// one such peer and answers another; a folder of 2,500 files and a file of a
// few MiB go both ways byte for byte, and the link never drops.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, serveStatic } from './harness/browser.mjs';
import { bundlePage } from './harness/bundle';
import { launchDesktop, type DesktopApp } from './harness/desktop.mjs';
import { makeDeviceHome, until } from './harness/processes.mjs';
import { userFiles } from './harness/folderFiles';
import { acceptedPair, registeredDevice, signedInApi, startLocalServer, type CoordinationServer } from '../../web/src/services/signaling/localServer.testkit';

const here = path.dirname(fileURLToPath(import.meta.url));
const FILES = 2_500;
const BIG = 3 * 1_048_576 + 12_345;

/** Path -> SHA-256 of every user file of a folder. */
const hashesOf = (folder: string) => userFiles(folder, (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex'));

const sorted = (h: Record<string, string>) => JSON.stringify(Object.entries(h).sort(([a], [b]) => (a < b ? -1 : 1)));

describe.skipIf(process.env.NUVOK_IN_NETNS !== '1')('sync with a peer that speaks only the written protocol', () => {
  let server: CoordinationServer;
  let browser: Browser;
  let site: { url: string; close(): Promise<unknown> };
  let dir: string;
  let engineCode: string;
  const apps: DesktopApp[] = [];
  const devices: ReturnType<typeof makeDeviceHome>[] = [];

  beforeAll(async () => {
    server = await startLocalServer();
    browser = await launchChromium();
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-plain-peer-'));
    fs.writeFileSync(path.join(dir, 'peer.js'), await bundlePage(path.join(here, 'fixtures/plainPeer.ts'), 'es'));
    fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html><meta charset="utf-8"><script type="module" src="/peer.js"></script>');
    site = (await serveStatic(dir)) as typeof site;
    engineCode = await bundlePage(path.join(here, 'fixtures/syncInDesktop.ts'), 'iife');
  });
  afterAll(async () => {
    for (const app of apps) await app.stop();
    for (const d of devices) d.remove();
    await browser?.close();
    await site?.close();
    await server?.close();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  it('moves 2,500 files and a file of 3 MiB both ways, offering and answering, without a drop', async () => {
    const { api, token } = await signedInApi(`${server.url}/`);
    // Three devices: the program takes the middle id, so it offers to the peer above it and answers the one below.
    const [low, mid, high] = (await Promise.all(['one', 'two', 'three'].map((n) => registeredDevice(api, n)))).sort();
    await acceptedPair(api, mid, high);
    await acceptedPair(api, mid, low);

    const device = makeDeviceHome('plain-peer');
    devices.push(device);
    const folder = path.join(device.home, 'Shared');
    for (let i = 0; i < FILES; i++) {
      const sub = path.join(folder, `album-${String(i % 25).padStart(2, '0')}`);
      fs.mkdirSync(sub, { recursive: true });
      fs.writeFileSync(path.join(sub, `photo-${String(i).padStart(5, '0')}.txt`), `picture ${i}\n`.repeat(1 + (i % 13)));
    }
    fs.writeFileSync(path.join(folder, 'video.bin'), crypto.randomBytes(BIG));

    for (const [peerId, role] of [[high, 'offering'], [low, 'answering']] as const) {
      const page: Page = await (await browser.newContext()).newPage();
      page.on('pageerror', (e) => console.log('peer page error', e));
      await page.goto(`${site.url}/index.html`);
      await page.waitForFunction(() => !!(window as unknown as { __peer?: unknown }).__peer);
      const peer = <T,>(expression: string) => page.evaluate(expression) as Promise<T>;
      expect(await peer(`window.__peer.start(${JSON.stringify({ serverUrl: server.url, token, deviceId: peerId, peerId: mid, folderId: 1, count: 300, bigSize: 2_500_000 })})`)).toBe(true);

      const app = await launchDesktop({ device });
      apps.push(app);
      const desktop = await app.page();
      await desktop.evaluate(`${engineCode};true`);
      const options = { serverUrl: server.url, token, deviceId: mid, peerId, folderId: 1, folder };
      expect(await desktop.evaluate(`window.__sync.start(${JSON.stringify(options)})`)).toBe(true);

      await until(
        async () => {
          await new Promise((r) => setTimeout(r, 1_000));
          const theirs = await peer<Record<string, string>>('window.__peer.hashes()');
          const ours = hashesOf(folder);
          return Object.keys(ours).length > FILES && sorted(ours) === sorted(theirs) && (await peer<number>('window.__peer.busy()')) === 0;
        },
        150_000,
        `the program's folder and the ${role} peer's hold the same files`,
      ).catch(async (err) => {
        console.log(role, await peer('JSON.stringify({ stats: window.__peer.stats, log: window.__peer.log.slice(-10), busy: window.__peer.busy() })'));
        console.log(((await desktop.evaluate('window.__sync.log')) as string[]).slice(-20));
        throw err;
      });

      const stats = await peer<Record<string, number>>('window.__peer.stats');
      const log = (await desktop.evaluate('window.__sync.log')) as string[];
      // One link for the whole run, nothing the peer could not read, every chunk as asked.
      expect({ role, opens: stats.opens, closes: stats.closes, unreadFrames: stats.unreadFrames, refusedChunks: stats.refusedChunks }).toEqual({ role, opens: 1, closes: 0, unreadFrames: 0, refusedChunks: 0 });
      expect(log.filter((l) => /reconnecting|channel send failed|does not match/.test(l))).toEqual([]);
      // The program's manifest was large: it came as several messages, each within the channel's limit.
      expect(stats.largestFrameIn).toBeLessThanOrEqual(262_144);
      expect(stats.manifestsIn).toBeGreaterThan(1);
      await app.stop();
      await page.context().close();
    }
  }, 420_000);
});
