// Two browser devices keep one shared folder in step over real WebRTC inside
// the private network namespace, the local coordination server relaying the
// signals. Each device's folder lives in its own origin-private file system.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, serveStatic } from './harness/browser.mjs';
import { bundlePage } from './harness/bundle';
import { until } from './harness/processes.mjs';
import { acceptedPair, registeredDevice, signedInApi, startLocalServer, type CoordinationServer } from '../../web/src/services/signaling/localServer.testkit';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

const bundle = (entry: string) => bundlePage(entry, 'es');

type SyncApi = {
  start(o: { serverUrl: string; token: string; deviceId: string; peerId: string; folderId: number }): Promise<string>;
  write(path: string, text: string): Promise<void>;
  remove(path: string): Promise<void>;
  files(): Promise<Record<string, string>>;
  open(peer: string): boolean;
  log: string[];
};
const call = <T,>(page: Page, fn: (api: SyncApi, arg: unknown) => T | Promise<T>, arg?: unknown): Promise<T> =>
  page.evaluate(
    ({ src, arg }) => {
      const f = new Function('api', 'arg', `return (${src})(api, arg)`) as (api: unknown, arg: unknown) => unknown;
      return f((window as unknown as { __sync: unknown }).__sync, arg);
    },
    { src: fn.toString(), arg },
  ) as Promise<T>;

describe.skipIf(process.env.NUVOK_IN_NETNS !== '1')('sync between two browser devices', () => {
  let browser: Browser;
  let server: CoordinationServer;
  let site: { url: string; close(): Promise<unknown> };
  let dir: string;

  beforeAll(async () => {
    browser = await launchChromium();
    server = await startLocalServer();
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-sync-e2e-'));
    fs.writeFileSync(path.join(dir, 'sync.js'), await bundle(path.join(root, 'tests/e2e/fixtures/syncInPage.ts')));
    fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html><meta charset="utf-8"><script type="module" src="/sync.js"></script>');
    site = (await serveStatic(dir)) as typeof site;
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
    await server?.close();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  it('keeps two folders in step: new, changed, renamed and deleted files, both ways', async () => {
    const { api, token } = await signedInApi(`${server.url}/`);
    const idA = await registeredDevice(api, 'A');
    const idB = await registeredDevice(api, 'B');
    await acceptedPair(api, idA, idB);

    const open = async () => {
      const page = await (await browser.newContext()).newPage();
      await page.goto(`${site.url}/`);
      await page.waitForFunction(() => (window as unknown as { __sync?: unknown }).__sync !== undefined);
      return page;
    };
    const [a, b] = await Promise.all([open(), open()]);
    await call(a, (s, o) => s.start(o as never), { serverUrl: server.url, token, deviceId: idA, peerId: idB, folderId: 1 });
    await call(a, (s) => s.write('hello.txt', 'hello from A'));
    await call(b, (s, o) => s.start(o as never), { serverUrl: server.url, token, deviceId: idB, peerId: idA, folderId: 1 });
    await call(b, (s) => s.write('docs/from-b.md', '# written on B'));

    const same = async (expected: Record<string, string>) => {
      await until(
        async () => {
          const [fa, fb] = await Promise.all([call(a, (s) => s.files()), call(b, (s) => s.files())]);
          return JSON.stringify(fa) === JSON.stringify(expected) && JSON.stringify(fb) === JSON.stringify(expected);
        },
        60_000,
        `both folders equal to ${JSON.stringify(Object.keys(expected))}`,
      ).catch(async (err) => {
        console.log('A', await call(a, (s) => s.files()), (await call(a, (s) => s.log)).slice(-15));
        console.log('B', await call(b, (s) => s.files()), (await call(b, (s) => s.log)).slice(-15));
        throw err;
      });
    };

    await same({ 'docs/from-b.md': '# written on B', 'hello.txt': 'hello from A' });
    expect(await call(a, (s, p) => s.open(p as string), idB)).toBe(true);

    await call(b, (s) => s.write('hello.txt', 'hello, edited on B'));
    await call(a, (s) => s.remove('docs/from-b.md').then(() => s.write('moved/from-b.md', '# written on B')));
    await same({ 'hello.txt': 'hello, edited on B', 'moved/from-b.md': '# written on B' });

    const big = 'x'.repeat(300_000);
    await call(a, (s, t) => s.write('big.txt', t as string), big);
    await same({ 'big.txt': big, 'hello.txt': 'hello, edited on B', 'moved/from-b.md': '# written on B' });
  }, 180_000);
});
