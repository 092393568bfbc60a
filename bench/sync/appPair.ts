// Two of our own programs as a user runs them: each signed in through its
// stored session, paired through the add-device dialog and the request's
// approval, a folder proposed and accepted through the folder screens (the
// paths typed into their fields),
// and each left with the folder's file list open. The page's own composed
// engine syncs; nothing is injected into the page.
import fs from 'node:fs';
import path from 'node:path';
import { launchDesktop, type DesktopApp } from '../../tests/e2e/harness/desktop.mjs';
import { makeDeviceHome, until } from '../../tests/e2e/harness/processes.mjs';
import { signedInPage } from '../../tests/e2e/harness/signedInPage';
import { signedInApi, startLocalServer } from '../../web/src/services/signaling/localServer.testkit';
import { clickText, typeInto } from '../../tests/e2e/harness/pageScript';

type Page = Awaited<ReturnType<DesktopApp['page']>>;

export interface AppSide {
  name: string;
  folder: string;
  app: DesktopApp;
  page: Page;
  /** The main process; the web engine's processes run below it. */
  pid: number;
}

const q = JSON.stringify;

/** The "synced/total" of the folder row in the open folder screen. */
const FOLDER_COUNTS = `(() => {
  const m = /(\\d+)\\/(\\d+)/.exec(document.querySelector('.nv-folder-row-sub--active')?.textContent ?? '');
  return m ? { synced: Number(m[1]), total: Number(m[2]) } : null;
})()`;

export async function startAppPair(label = 'bench-app') {
  const server = await startLocalServer();
  const { api, token } = await signedInApi(`${server.url}/`);
  const sides: AppSide[] = [];
  const homes: ReturnType<typeof makeDeviceHome>[] = [];
  const stop = async () => {
    for (const s of sides) await s.app.stop();
    for (const h of homes) h.remove();
    await server.close();
  };
  try {
    const ids: string[] = [];
    for (const name of ['Alpha', 'Beta']) {
      const device = makeDeviceHome(`${label}-${name}`);
      homes.push(device);
      const folder = path.join(device.home, 'Shared');
      fs.mkdirSync(folder);
      const app = await launchDesktop({ device });
      const page = await app.page(60_000);
      ids.push(await signedInPage(page, server.url, token, name));
      sides.push({ name, folder, app, page, pid: app.proc.pid! });
    }
    const [a, b] = sides;
    await until(async () => ((await api.getDevices()).devices ?? []).length >= 2, 30_000, 'both programs registered');
    // Alpha asks for Beta by its code in the add-device dialog; Beta approves the request it shows.
    await a.page.waitFor(clickText('button', 'Add Device'));
    await a.page.waitFor(`!!document.querySelector('#nv-peer-code')`);
    await a.page.evaluate(typeInto('#nv-peer-code', ids[1]));
    await a.page.waitFor(`(() => { const el = document.querySelector('[data-testid="send-pair-request"]'); if (!el || el.disabled) return false; el.click(); return true; })()`);
    await untilShown(b, clickText('button', 'Approve'), 'the pairing request');

    // Alpha proposes the folder from Beta's card; Beta accepts it with a path of its own.
    await openFolderScreen(a, 'Beta');
    await a.page.waitFor(clickText('.nv-device-folders button', 'Add folder'));
    await a.page.waitFor(`!!document.querySelector('.nv-add-folder-form input')`);
    await a.page.evaluate(typeInto('.nv-add-folder-form input', 'Shared'));
    await a.page.evaluate(typeInto('.nv-add-folder-form .nv-path-field input', a.folder));
    await a.page.waitFor(clickText('.nv-modal button', 'Send share request'));
    await a.page.waitFor(`document.body.textContent.includes('Awaiting peer approval')`, 60_000);
    await openFolderScreen(b, 'Alpha');
    await untilShown(b, `document.body.textContent.includes('wants to share this folder')`, 'the proposed folder');
    await b.page.evaluate(typeInto('.nv-request-box--incoming input', b.folder));
    await b.page.waitFor(clickText('.nv-request-box--incoming button', 'Accept'));
    for (const s of sides) await s.page.waitFor(`!!document.querySelector('.nv-folder-status--active')`, 60_000);
    // Both linked: a file written on one side shows in the other's list.
    fs.writeFileSync(path.join(a.folder, 'hello.txt'), 'hello');
    await b.page.waitFor(`${FOLDER_COUNTS}?.synced === 1`, 90_000);
    fs.rmSync(path.join(a.folder, 'hello.txt'));
    await until(() => !fs.existsSync(path.join(b.folder, 'hello.txt')), 90_000, 'the first file gone again');
    for (const s of sides) await s.page.waitFor(`${FOLDER_COUNTS}?.total === 0`, 30_000);
  } catch (error) {
    for (const s of sides) {
      console.log(`[bench] ${s.name} stderr:`, s.app.stderr.slice(-1500));
      console.log(`[bench] ${s.name} shows:`, await s.page.evaluate('document.body.innerText.slice(0, 1500)').catch(() => ''));
    }
    await stop();
    throw error;
  }
  const [a, b] = sides;
  return {
    a,
    b,
    /**
     * Both programs end as the system ends them and start again on their own
     * profiles, each back on the folder's file list. Answers when they were started.
     * `onPage` is called with each side as soon as its page can be reached.
     */
    async restart(onPage?: (side: AppSide) => Promise<void>) {
      for (const s of sides) await s.app.stop();
      const startedAt = performance.now();
      for (const [i, s] of sides.entries()) {
        s.app = await launchDesktop({ device: homes[i] });
        s.pid = s.app.proc.pid!;
      }
      for (const s of sides) {
        s.page = await s.app.page(120_000);
        await onPage?.(s);
      }
      for (const s of sides) await s.page.waitFor(`!!document.querySelector('.nv-main-screen')`, 120_000);
      await openFolderScreen(a, 'Beta');
      await openFolderScreen(b, 'Alpha');
      return startedAt;
    },
    /** Both folder rows show every one of `count` files synced. */
    async synced(count: number) {
      for (const s of sides) {
        const c = (await s.page.evaluate(FOLDER_COUNTS)) as { synced: number; total: number } | null;
        if (!c || c.total < count || c.synced !== c.total) return false;
      }
      return true;
    },
    stop,
  };
}

/** Waits for what a notice from the other side brings, as a user would: no reload. */
async function untilShown(side: AppSide, expression: string, what: string) {
  const shown = await side.page.waitFor(expression, 60_000).then(() => true, () => false);
  if (!shown) throw new Error(`${side.name} never showed ${what}`);
}

async function openFolderScreen(side: AppSide, peerName: string) {
  await side.page.waitFor(clickText('[class*="nv-card"]', peerName), 60_000);
  await side.page.waitFor(`!!document.querySelector('.nv-device-folders')`, 10_000);
}
