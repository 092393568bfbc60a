// Two desktop programs keep two real folders in step over WebRTC inside the
// private network namespace, the local coordination server relaying signals.
// The engines run in the programs' own pages; files are written and checked on disk.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundlePage } from './harness/bundle';
import { launchDesktop, type DesktopApp } from './harness/desktop.mjs';
import { makeDeviceHome, sleep, until } from './harness/processes.mjs';
import { userFiles, userTexts } from './harness/folderFiles';
import { acceptedPair, registeredDevice, signedInApi, startLocalServer, type CoordinationServer } from '../../web/src/services/signaling/localServer.testkit';

const here = path.dirname(fileURLToPath(import.meta.url));

function write(folder: string, rel: string, text: string) {
  fs.mkdirSync(path.dirname(path.join(folder, rel)), { recursive: true });
  fs.writeFileSync(path.join(folder, rel), text);
}

describe.skipIf(process.env.NUVOK_IN_NETNS !== '1')('sync between two desktop programs', () => {
  let server: CoordinationServer;
  let code: string;
  const apps: DesktopApp[] = [];
  const devices: ReturnType<typeof makeDeviceHome>[] = [];

  beforeAll(async () => {
    server = await startLocalServer();
    code = await bundlePage(path.join(here, 'fixtures/syncInDesktop.ts'), 'iife');
  });
  afterAll(async () => {
    for (const app of apps) await app.stop();
    for (const d of devices) d.remove();
    await server?.close();
  });

  it('keeps two folders in step: new, changed, renamed and deleted files, both ways', async () => {
    const { api, token } = await signedInApi(`${server.url}/`);
    const ids = [await registeredDevice(api, 'A'), await registeredDevice(api, 'B')];
    await acceptedPair(api, ids[0], ids[1]);

    const sides = await Promise.all(
      ids.map(async (id, i) => {
        const device = makeDeviceHome(`sync-${i}`);
        devices.push(device);
        const folder = path.join(device.home, 'Shared');
        fs.mkdirSync(folder, { recursive: true });
        const app = await launchDesktop({ device });
        apps.push(app);
        const page = await app.page();
        await page.evaluate(`${code};true`);
        return { id, folder, page };
      }),
    );
    const [a, b] = sides;
    const call = (side: typeof a, expression: string) => side.page.evaluate(expression);

    write(a.folder, 'hello.txt', 'hello from A');
    write(b.folder, 'docs/from-b.md', '# written on B');
    for (const [self, peer] of [[a, b], [b, a]] as const) {
      const options = { serverUrl: server.url, token, deviceId: self.id, peerId: peer.id, folderId: 1, folder: self.folder };
      expect(await call(self, `window.__sync.start(${JSON.stringify(options)})`)).toBe(true);
    }

    const same = async (expected: Record<string, string>) => {
      await until(
        () => JSON.stringify(userTexts(a.folder)) === JSON.stringify(expected) && JSON.stringify(userTexts(b.folder)) === JSON.stringify(expected),
        90_000,
        `both folders equal to ${JSON.stringify(Object.keys(expected))}`,
      ).catch(async (err) => {
        console.log('A', userTexts(a.folder), ((await call(a, 'window.__sync.log')) as string[]).slice(-15));
        console.log('B', userTexts(b.folder), ((await call(b, 'window.__sync.log')) as string[]).slice(-15));
        throw err;
      });
    };
    await same({ 'docs/from-b.md': '# written on B', 'hello.txt': 'hello from A' });
    expect(await call(a, `window.__sync.open(${JSON.stringify(b.id)})`)).toBe(true);

    write(b.folder, 'hello.txt', 'hello, edited on B');
    await call(b, 'window.__sync.rescan()');
    fs.mkdirSync(path.join(a.folder, 'moved'));
    fs.renameSync(path.join(a.folder, 'docs/from-b.md'), path.join(a.folder, 'moved/from-b.md'));
    await call(a, 'window.__sync.rescan()');
    await same({ 'hello.txt': 'hello, edited on B', 'moved/from-b.md': '# written on B' });

    const big = 'y'.repeat(1_500_000);
    write(a.folder, 'big.txt', big);
    await call(a, 'window.__sync.rescan()');
    await same({ 'big.txt': big, 'hello.txt': 'hello, edited on B', 'moved/from-b.md': '# written on B' });

    // B's program is closed while both users edit hello.txt, A's user later. Once B runs
    // again A's edit wins, and B's, which no other device had, is kept in B's trash,
    // though the folders keep no trash (their settings as nobody changed them).
    await apps[1].stop();
    write(b.folder, 'hello.txt', 'edited on B while its program was closed');
    await sleep(1_500);
    write(a.folder, 'hello.txt', 'edited on A, later');
    await call(a, 'window.__sync.rescan()');
    apps[1] = await launchDesktop({ device: devices[1] });
    b.page = await apps[1].page();
    await b.page.evaluate(`${code};true`);
    expect(await call(b, `window.__sync.start(${JSON.stringify({ serverUrl: server.url, token, deviceId: b.id, peerId: a.id, folderId: 1, folder: b.folder })})`)).toBe(true);
    await same({ 'big.txt': big, 'hello.txt': 'edited on A, later', 'moved/from-b.md': '# written on B' });
    expect(Object.values(userFiles(path.join(b.folder, '.nuvok-trash'), (f) => fs.readFileSync(f, 'utf8')))).toEqual(['edited on B while its program was closed']);
  }, 240_000);
});
