// Two real programs, each its own device, signed in to one account on a local
// coordination server started for the file's tests and paired there; all of
// it stopped and removed once the file's tests end.
import { afterAll, beforeAll } from 'vitest';
import { launchDesktop, type DesktopApp } from './desktop.mjs';
import { makeDeviceHome, until } from './processes.mjs';
import { signedInPage } from './signedInPage';
import { acceptedPair, signedInApi, startLocalServer, type CoordinationServer } from '../../../web/src/services/signaling/localServer.testkit';

export interface Desktop {
  name: string;
  app: DesktopApp;
  page: Awaited<ReturnType<DesktopApp['page']>>;
  device: ReturnType<typeof makeDeviceHome>;
  id: string;
}

/** Call at the top of a describe block; `start` launches and pairs the two programs inside a test. */
export function pairedDesktops() {
  let server: CoordinationServer | undefined;
  const desktops: Desktop[] = [];
  beforeAll(async () => {
    server = await startLocalServer();
  });
  afterAll(async () => {
    for (const d of desktops) await d.app.stop();
    for (const d of desktops) d.device.remove();
    await server?.close();
  });
  return {
    desktops,
    async start(prefix: string, names: [string, string]): Promise<[Desktop, Desktop]> {
      const { api, token } = await signedInApi(`${server!.url}/`);
      for (const name of names) {
        const device = makeDeviceHome(`${prefix}-${name}`);
        const app = await launchDesktop({ device });
        const page = await app.page();
        desktops.push({ name, app, page, device, id: await signedInPage(page, server!.url, token, name) });
      }
      const [a, b] = desktops.slice(-2);
      await until(async () => ((await api.getDevices()).devices ?? []).length >= 2, 30_000, 'both programs registered');
      await acceptedPair(api, a.id, b.id);
      return [a, b];
    },
  };
}
