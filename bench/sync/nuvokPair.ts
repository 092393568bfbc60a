// Two of our own programs, each with its own home, one folder shared between
// them, signals relayed by the local coordination server.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundlePage } from '../../tests/e2e/harness/bundle';
import { launchDesktop, type DesktopApp } from '../../tests/e2e/harness/desktop.mjs';
import { makeDeviceHome, until } from '../../tests/e2e/harness/processes.mjs';
import { acceptedPair, registeredDevice, signedInApi, startLocalServer } from '../../web/src/services/signaling/localServer.testkit';

const here = path.dirname(fileURLToPath(import.meta.url));

export interface NuvokSide {
  folder: string;
  app: DesktopApp;
  page: Awaited<ReturnType<DesktopApp['page']>>;
  call(expression: string): Promise<unknown>;
}

export async function startNuvokPair() {
  const server = await startLocalServer();
  const code = await bundlePage(path.join(here, '../../tests/e2e/fixtures/syncInDesktop.ts'), 'iife');
  const { api, token } = await signedInApi(`${server.url}/`);
  const ids = [await registeredDevice(api, 'A'), await registeredDevice(api, 'B')];
  await acceptedPair(api, ids[0], ids[1]);
  const homes: ReturnType<typeof makeDeviceHome>[] = [];
  const sides: NuvokSide[] = [];
  for (const i of [0, 1]) {
    const device = makeDeviceHome(`bench-sync-${i}`);
    homes.push(device);
    const folder = path.join(device.home, 'Shared');
    fs.mkdirSync(folder);
    const app = await launchDesktop({ device });
    const page = await app.page(60_000);
    await page.evaluate(`${code};true`);
    sides.push({ folder, app, page, call: (expression) => page.evaluate(expression) });
  }
  for (const [i, self] of sides.entries()) {
    const options = {
      serverUrl: server.url,
      token,
      deviceId: ids[i],
      peerId: ids[1 - i],
      folderId: 1,
      folder: self.folder,
      // NUVOK_BENCH_BYTE_PATH=0: chunks through the Base64 commands, to see what the byte path gives.
      bytePath: process.env.NUVOK_BENCH_BYTE_PATH !== '0',
    };
    await self.call(`window.__sync.start(${JSON.stringify(options)})`);
  }
  const [a, b] = sides;
  await until(() => a.call(`window.__sync.open(${JSON.stringify(ids[1])})`), 60_000, 'the two programs to link');
  return {
    a,
    b,
    /** Neither side has a download running. */
    async idle() {
      return (await a.call('window.__sync.busy()')) === 0 && (await b.call('window.__sync.busy()')) === 0;
    },
    async stop() {
      for (const s of sides) await s.app.stop();
      for (const h of homes) h.remove();
      await server.close();
    },
  };
}
