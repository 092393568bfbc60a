// A shared folder removed from disk on one desktop program while both run:
// the other program keeps every file on its disk, the first shows which
// folder is missing (its row, its details and a notice), nothing makes the
// folder again, and once the folder is put back sync resumes with nothing
// deleted anywhere. Driven through the real screens; screenshots in both languages.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import { launchDesktop, type DesktopApp } from './harness/desktop.mjs';
import { makeDeviceHome, sleep, until } from './harness/processes.mjs';
import { userTexts } from './harness/folderFiles';
import { saveScreenshot } from './harness/screenshots.mjs';
import { answerFolderPicker, mainWindowOf } from './harness/xinput.mjs';
import { signedInPage } from './harness/signedInPage';
import { acceptedPair, signedInApi, startLocalServer, type CoordinationServer } from '../../web/src/services/signaling/localServer.testkit';
import { clickText, typeInto } from './harness/pageScript';

type Page = Awaited<ReturnType<DesktopApp['page']>>;

interface Side {
  name: string;
  app: DesktopApp;
  page: Page;
  device: ReturnType<typeof makeDeviceHome>;
  id: string;
  folder: string;
  windowId: number;
}

const q = JSON.stringify;
/** Every file row drawn is greyed and says `text`; at least one is drawn. */
const pausedRows = (text: string) =>
  `(() => { const rows = [...document.querySelectorAll('.nv-file-row')]; return rows.length > 0 && rows.every((r) => r.classList.contains('nv-file-row--paused') && r.querySelector('.nv-file-meta').textContent.includes(${q(text)})); })()`;
const uploadState = `(() => { const u = document.querySelector('[data-action=upload]'); return u && { disabled: u.disabled, title: u.title }; })()`;
const FILES = Array.from({ length: 25 }, (_, i) => [`notes/note-${i}.txt`, `note ${i} `.repeat(20 + i)] as const);

describe.skipIf(process.env.NUVOK_IN_NETNS !== '1')('a shared folder removed on one program while both run', () => {
  let server: CoordinationServer;
  const sides: Side[] = [];

  beforeAll(async () => {
    server = await startLocalServer();
  });
  afterAll(async () => {
    for (const s of sides) await s.app.stop();
    for (const s of sides) s.device.remove();
    await server?.close();
  });

  const shot = async (side: Side, name: string) => saveScreenshot(`missing-folder-${name}-${side.name}`, await side.page.screenshot());

  async function browseTo(side: Side, button: string, field: string, folder: string) {
    for (let attempt = 1; ; attempt++) {
      expect(await side.page.evaluate(button)).toBe(true);
      await answerFolderPicker(side.app.proc.pid!, side.windowId, folder);
      const ok = await side.page.waitFor(`document.querySelector(${q(field)})?.value === ${q(folder)}`, 5_000).then(
        () => true,
        () => false,
      );
      if (ok) return;
      if (attempt === 3) throw new Error(`the picker did not give ${folder}`);
    }
  }

  async function openDeviceDialog(side: Side, peerName: string) {
    await side.page.waitFor(clickText('[class*="nv-card"]', peerName), 60_000);
    await side.page.waitFor(`!!document.querySelector('.nv-device-folders')`, 10_000);
  }

  /** Notices shown from now on, kept as the page shows them. */
  const recordNotices = (side: Side) =>
    side.page.evaluate(
      `window.__toasts = []; new MutationObserver(() => { for (const t of document.querySelectorAll('.nv-toast')) if (!window.__toasts.includes(t.textContent)) window.__toasts.push(t.textContent); }).observe(document.body, { childList: true, subtree: true, characterData: true }); true`,
    );

  it('keeps every file on the other device, tells which folder is missing, and resumes once it is back', async () => {
    const { api, token } = await signedInApi(`${server.url}/`);
    for (const name of ['Alpha', 'Beta']) {
      const device = makeDeviceHome(`missing-${name}`);
      const folder = path.join(device.home, `Share${name}`);
      fs.mkdirSync(folder, { recursive: true });
      const app = await launchDesktop({ device });
      const page = await app.page();
      const id = await signedInPage(page, server.url, token, name);
      const main = await mainWindowOf(app.proc.pid!);
      sides.push({ name, app, page, device, folder, id: id, windowId: main!.id });
    }
    const [a, b] = sides;
    await until(async () => ((await api.getDevices()).devices ?? []).length >= 2, 30_000, 'both programs registered');
    await acceptedPair(api, a.id, b.id);
    for (const [rel, text] of FILES) {
      fs.mkdirSync(path.dirname(path.join(a.folder, rel)), { recursive: true });
      fs.writeFileSync(path.join(a.folder, rel), text);
    }
    const original = userTexts(a.folder);

    // Alpha shares its folder with Beta; Beta accepts it with a folder of its own.
    await openDeviceDialog(a, 'Beta');
    await a.page.waitFor(clickText('.nv-device-folders button', 'Add folder'));
    await a.page.waitFor(`!!document.querySelector('.nv-add-folder-form input')`);
    await a.page.evaluate(typeInto('.nv-add-folder-form input', 'Notes'));
    await browseTo(a, clickText('.nv-add-folder-form button', 'Browse'), '.nv-add-folder-form .nv-path-field input', a.folder);
    await a.page.waitFor(clickText('.nv-modal button', 'Send share request'));
    await openDeviceDialog(b, 'Alpha');
    await b.page.waitFor(`document.body.textContent.includes('wants to share this folder')`, 20_000);
    await browseTo(b, clickText('.nv-request-box--incoming button', 'Browse'), '.nv-request-box--incoming input', b.folder);
    await b.page.evaluate(clickText('.nv-request-box--incoming button', 'Accept'));
    await until(() => q(userTexts(b.folder)) === q(original), 120_000, 'every file at Beta');
    // The file list draws the rows in view: any of the folder's files shows it is there.
    await b.page.waitFor(`!!document.querySelector('[data-file-id^="notes/note-"]')`, 30_000);
    await recordNotices(b);

    // Beta's folder is taken off its place on disk at once (moved out of the
    // way, as an unmounted drive or a folder dragged elsewhere) while both
    // programs run; it is kept aside to be put back later.
    const aside = path.join(b.device.home, 'kept-aside');
    fs.renameSync(b.folder, aside);
    await b.page.waitFor(`window.__toasts.some((t) => t.includes('is missing'))`, 120_000);
    await b.page.waitFor(`!!document.querySelector('.nv-folder-row-sub--missing') && !!document.querySelector('.nv-folder-missing')`, 10_000);
    expect(await b.page.evaluate(`document.querySelector('.nv-folder-missing').textContent`)).toContain(b.folder);
    // Its files keep their last known state, greyed, and say sync is paused; nothing is uploaded or dropped into it.
    expect(await b.page.evaluate(pausedRows('Sync paused'))).toBe(true);
    expect(await b.page.evaluate(uploadState)).toEqual({ disabled: true, title: 'Folder missing — sync paused' });
    expect(await b.page.evaluate(`!!document.querySelector('[data-drop-folder-id]')`)).toBe(false);
    await shot(b, 'row-and-notice-en');

    // Alpha goes on working; its manifests keep reaching Beta for two resync rounds.
    fs.writeFileSync(path.join(a.folder, 'while-away.txt'), 'written while Beta’s folder was gone');
    await sleep(130_000);
    expect(userTexts(a.folder)).toEqual({ ...original, 'while-away.txt': 'written while Beta’s folder was gone' });
    expect(fs.existsSync(path.join(a.folder, '.nuvok-trash')) ? fs.readdirSync(path.join(a.folder, '.nuvok-trash')) : []).toEqual([]);
    // Nothing of the sync made Beta's folder again.
    expect(fs.existsSync(b.folder)).toBe(false);

    // The same screen in Arabic (a reload finds the folder missing again).
    await b.page.evaluate(`localStorage.setItem('nuvok.lang', 'ar'); location.reload(); true`);
    await sleep(500);
    await b.page.waitFor(`!!document.querySelector('.nv-main-screen')`, 30_000);
    await openDeviceDialog(b, 'Alpha');
    await b.page.waitFor(`!!document.querySelector('.nv-folder-missing')`, 60_000);
    expect(await b.page.evaluate(`document.querySelector('.nv-folder-row-sub--missing').textContent`)).toContain('المجلد مفقود');
    await b.page.waitFor(pausedRows('المزامنة متوقفة'), 30_000);
    await shot(b, 'row-and-notice-ar');
    expect(fs.existsSync(b.folder)).toBe(false);
    await recordNotices(b);

    // The folder is put back: sync resumes, nothing was deleted anywhere, and Beta gets what Alpha wrote meanwhile.
    fs.renameSync(aside, b.folder);
    const expected = userTexts(a.folder);
    await until(() => q(userTexts(b.folder)) === q(expected), 180_000, 'Beta caught up once its folder was back').catch((err) => {
      console.log('Beta holds', Object.keys(userTexts(b.folder)));
      throw err;
    });
    expect(userTexts(a.folder)).toEqual(expected);
    await b.page.waitFor(`!document.querySelector('.nv-folder-missing')`, 60_000);
    await shot(b, 'back-ar');
    for (const side of sides) expect((side.page.problems as string[]).filter((p) => p.startsWith('exception'))).toEqual([]);
  }, 600_000);
});
