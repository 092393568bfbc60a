// Folders and files through the real screens of two desktop programs paired
// over the local coordination server inside the private network namespace:
// proposing with the folder picker, accepting with an own path, files in both
// lists, a drag from the file manager, an upload, a send from the command line
// and a bulk delete that reaches the other side's trash. Screenshots in both languages.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchDesktop, programPath, type DesktopApp } from './harness/desktop.mjs';
import { makeDeviceHome, sleep, until } from './harness/processes.mjs';
import { saveScreenshot } from './harness/screenshots.mjs';
import { answerFolderPicker, dragFilesTo, mainWindowOf } from './harness/xinput.mjs';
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
  origin: { x: number; y: number };
}

const q = JSON.stringify;

// The trash's line, which names its folder, scrolled into view for its screenshot.
const showTrashDesc = `[...document.querySelectorAll('.nv-setting-desc')].find((e) => e.textContent.includes('.nuvok-trash'))?.scrollIntoView({ block: 'center' })`;

const textOf = (selector: string) => `[...document.querySelectorAll(${q(selector)})].map((e) => e.textContent).join('\\n')`;

function userFiles(folder: string): string[] {
  const out: string[] = [];
  const walk = (dir: string, prefix: string) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      if (e.name.startsWith('.nuvok') || e.name === 'Nu-Vok (do not delete).txt' || e.name.endsWith('.nuvok-part')) continue;
      const rel = prefix ? `${prefix}/${e.name}` : e.name;
      if (e.isDirectory()) walk(path.join(dir, e.name), rel);
      else out.push(rel);
    }
  };
  walk(folder, '');
  return out.sort();
}

function findFile(dir: string, name: string): string | null {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isFile() && e.name === name) return p;
    if (e.isDirectory()) {
      const found = findFile(p, name);
      if (found) return found;
    }
  }
  return null;
}

describe.skipIf(process.env.NUVOK_IN_NETNS !== '1')('folders and files between two desktop programs', () => {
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

  async function shot(side: Side, name: string) {
    saveScreenshot(`folders-${name}-${side.name}`, await side.page.screenshot());
  }

  async function setLang(side: Side, lang: 'en' | 'ar') {
    await side.page.evaluate(`localStorage.setItem('nuvok.lang', ${q(lang)}); true`);
  }

  async function centreOf(side: Side, selector: string) {
    const r = (await side.page.waitFor(`(() => {
      const el = document.querySelector(${q(selector)});
      if (!el) return null;
      const b = el.getBoundingClientRect();
      return { x: b.left + b.width / 2, y: b.top + b.height / 2, ratio: devicePixelRatio };
    })()`)) as { x: number; y: number; ratio: number };
    return { x: Math.round(side.origin.x + r.x * r.ratio), y: Math.round(side.origin.y + r.y * r.ratio) };
  }

  /** Clicks a Browse button and answers the picker until the field shows the folder. */
  async function browseTo(side: Side, button: string, field: string, folder: string) {
    for (let attempt = 1; ; attempt++) {
      expect(await side.page.evaluate(button)).toBe(true);
      await answerFolderPicker(side.app.proc.pid!, side.windowId, folder);
      const ok = await side.page
        .waitFor(`document.querySelector(${q(field)})?.value === ${q(folder)}`, 5_000)
        .then(() => true, () => false);
      if (ok) return;
      if (attempt === 3) throw new Error(`the picker did not give ${folder}`);
    }
  }

  async function openDeviceDialog(side: Side, peerName: string) {
    await side.page.waitFor(clickText('[class*="nv-card"]', peerName), 60_000);
    await side.page.waitFor(`!!document.querySelector('.nv-device-folders')`, 10_000);
  }

  async function closeDialog(side: Side) {
    await side.page.evaluate(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); true`);
    await side.page.waitFor(`!document.querySelector('.nv-device-folders')`, 10_000);
  }

  it('proposes, accepts, syncs, takes a drag and a send, and deletes into the peer’s trash', async () => {
    const { api, token } = await signedInApi(`${server.url}/`);
    for (const name of ['Alpha', 'Beta']) {
      const device = makeDeviceHome(`folders-${name}`);
      const folder = path.join(device.home, `Share${name}`);
      fs.mkdirSync(folder, { recursive: true });
      const app = await launchDesktop({ device });
      const page = await app.page();
      const id = await signedInPage(page, server.url, token, name);
      const main = await mainWindowOf(app.proc.pid!);
      sides.push({ name, app, page, device, folder, id: id, windowId: main!.id, origin: { x: main!.g.x, y: main!.g.y } });
    }
    const [a, b] = sides;
    await until(async () => ((await api.getDevices()).devices ?? []).length >= 2, 30_000, 'both programs registered');
    await acceptedPair(api, a.id, b.id);

    // Alpha proposes a folder from Beta's card, the path chosen in the picker.
    await openDeviceDialog(a, 'Beta');
    await shot(a, 'empty-dialog-en');
    await a.page.waitFor(clickText('.nv-device-folders button', 'Add folder'));
    await a.page.waitFor(`!!document.querySelector('.nv-add-folder-form input')`);
    await a.page.evaluate(typeInto('.nv-add-folder-form input', 'Shared'));
    await browseTo(a, clickText('.nv-add-folder-form button', 'Browse'), '.nv-add-folder-form .nv-path-field input', a.folder);
    await shot(a, 'add-folder-en');
    await a.page.waitFor(clickText('.nv-modal button', 'Send share request'));
    await a.page.waitFor(`document.body.textContent.includes('Awaiting peer approval')`, 20_000);

    // Beta accepts it with a path of its own.
    await openDeviceDialog(b, 'Alpha');
    await b.page.waitFor(`document.body.textContent.includes('wants to share this folder')`, 20_000);
    await shot(b, 'incoming-en');
    await b.page.evaluate(typeInto('.nv-request-box--incoming input', '   '));
    await b.page.evaluate(clickText('.nv-request-box--incoming button', 'Accept'));
    await b.page.waitFor(`document.body.textContent.includes('Pick the local folder path first')`);
    await browseTo(b, clickText('.nv-request-box--incoming button', 'Browse'), '.nv-request-box--incoming input', b.folder);
    await b.page.evaluate(clickText('.nv-request-box--incoming button', 'Accept'));
    await b.page.waitFor(`!!document.querySelector('.nv-folder-status--active')`, 20_000);

    // Files written on either side show in both lists.
    fs.writeFileSync(path.join(a.folder, 'from-alpha.txt'), 'hello from Alpha');
    fs.writeFileSync(path.join(b.folder, 'from-beta.txt'), 'hello from Beta');
    await a.page.waitFor(`!!document.querySelector('.nv-folder-status--active')`, 30_000);
    for (const side of sides) {
      await side.page.waitFor(`['from-alpha.txt', 'from-beta.txt'].every((n) => !!document.querySelector('[data-file-id="' + n + '"]'))`, 90_000);
    }
    await shot(a, 'files-en');

    // The trash is off as nobody changed it, and says what sync still keeps there.
    await a.page.evaluate(clickText('.nv-folder-tab', 'Settings'));
    await a.page.waitFor(`document.body.textContent.includes('kept in the .nuvok-trash folder for 30 days')`, 10_000);
    await a.page.evaluate(showTrashDesc);
    await shot(a, 'settings-default-en');
    // Alpha keeps deleted files in its trash for a week (the settings form).
    await a.page.waitFor(clickText('.nv-segmented-option', '7 days'));
    await a.page.waitFor(`document.body.textContent.includes('Saved')`, 10_000);
    await shot(a, 'settings-en');
    await a.page.evaluate(clickText('.nv-folder-tab', 'Files'));

    // A file dragged from the file manager onto the folder lands and reaches Beta.
    const dragged = path.join(a.device.home, 'dragged.txt');
    fs.writeFileSync(dragged, 'dragged in');
    await a.page.evaluate(`window.__toasts = []; new MutationObserver(() => { for (const t of document.querySelectorAll('.nv-toast')) if (!window.__toasts.includes(t.textContent)) window.__toasts.push(t.textContent); }).observe(document.body, { childList: true, subtree: true, characterData: true }); true`);
    const target = await centreOf(a, '.nv-folder-details');
    // Beta's window may have come up over Alpha's (a notice of sync activity
    // shows the window): the drag raises Alpha's first. A drag still lost is dragged again.
    for (let attempt = 1; !fs.existsSync(path.join(a.folder, 'dragged.txt')); attempt++) {
      await dragFilesTo([dragged], target, a.windowId);
      await until(() => fs.existsSync(path.join(a.folder, 'dragged.txt')), 8_000, 'the dragged file').catch(() => {});
      if (attempt === 3) break;
    }
    await a.page.waitFor(`window.__toasts.some((t) => t.includes('Copied 1 item(s) into the folder'))`, 60_000).catch(async (error) => {
      console.log('notices', await a.page.evaluate('JSON.stringify(window.__toasts)'));
      throw error;
    });
    expect(fs.readFileSync(path.join(a.folder, 'dragged.txt'), 'utf8')).toBe('dragged in');
    await until(() => fs.existsSync(path.join(b.folder, 'dragged.txt')), 90_000, 'the dragged file at Beta');

    // The upload button writes through the bridge under a partial name and renames into place.
    const uploaded = path.join(a.device.home, 'uploaded.bin');
    fs.writeFileSync(uploaded, Buffer.alloc(700_000, 7));
    const { root } = (await a.page.send('DOM.getDocument', {})) as { root: { nodeId: number } };
    const { nodeId } = (await a.page.send('DOM.querySelector', { nodeId: root.nodeId, selector: '[data-role="upload-input"]' })) as { nodeId: number };
    await a.page.send('DOM.setFileInputFiles', { nodeId, files: [uploaded] });
    await until(() => fs.existsSync(path.join(a.folder, 'uploaded.bin')) && fs.statSync(path.join(a.folder, 'uploaded.bin')).size === 700_000, 20_000, 'the uploaded file in Alpha’s folder');
    expect(fs.readdirSync(a.folder).filter((n) => n.endsWith('.nuvok-part'))).toEqual([]);
    await until(() => fs.existsSync(path.join(b.folder, 'uploaded.bin')) && fs.statSync(path.join(b.folder, 'uploaded.bin')).size === 700_000, 90_000, 'the uploaded file at Beta');

    // A send from the file manager's menu (the command line of a second launch) lands with one notice.
    const folderId = Number(await a.page.evaluate(`document.querySelector('.nv-folder-details [data-drop-folder-id], .nv-folder-details')?.getAttribute('data-drop-folder-id')`));
    const targets = await until(() => {
      const file = findFile(a.device.home, 'menu-targets.json');
      return file && fs.readFileSync(file, 'utf8').includes(`"id": ${folderId}`) ? file : null;
    }, 20_000, 'the send-to targets');
    expect(fs.readFileSync(targets, 'utf8')).toContain(a.folder);
    await a.page.evaluate(`window.__toastNodes = []; new MutationObserver(() => { for (const t of document.querySelectorAll('.nv-toast')) if (!window.__toastNodes.includes(t)) window.__toastNodes.push(t); }).observe(document.body, { childList: true, subtree: true }); true`);
    const sent = path.join(a.device.home, 'sent.txt');
    fs.writeFileSync(sent, 'sent from the menu');
    const second = spawn(programPath, ['--send', String(folderId), sent], { env: { ...process.env, ...a.device.env }, cwd: a.device.home, stdio: 'ignore' });
    await new Promise((r) => second.on('exit', r));
    await until(() => fs.existsSync(path.join(a.folder, 'sent.txt')), 20_000, 'the sent file in Alpha’s folder');
    await a.page.waitFor(`document.body.textContent.includes('Received 1 item(s) from the right-click menu')`, 10_000);
    await sleep(2_000);
    expect(await a.page.evaluate(`window.__toastNodes.filter((t) => t.textContent.includes('right-click menu')).length`)).toBe(1);
    await until(() => fs.existsSync(path.join(b.folder, 'sent.txt')), 90_000, 'the sent file at Beta');

    // Beta deletes two files at once; they reach Alpha's trash.
    await b.page.waitFor(`['dragged.txt', 'sent.txt'].every((n) => !!document.querySelector('[data-file-id="' + n + '"]'))`, 60_000);
    await b.page.evaluate(clickText('.nv-files-toolbar button', 'Select'));
    for (const name of ['dragged.txt', 'sent.txt']) await b.page.evaluate(`document.querySelector('[data-file-id="${name}"]').click(); true`);
    await shot(b, 'selection-en');
    await b.page.evaluate(`document.querySelector('[data-action="delete-selected"]').click(); true`);
    await b.page.waitFor(`document.querySelector('.nv-confirm-message')?.textContent.includes('2 file(s)')`);
    await b.page.waitFor(clickText('.nv-confirm-actions button', 'Delete'));
    await until(() => !fs.existsSync(path.join(b.folder, 'dragged.txt')) && !fs.existsSync(path.join(b.folder, 'sent.txt')), 20_000, 'the deletion at Beta');
    await until(() => !fs.existsSync(path.join(a.folder, 'dragged.txt')) && !fs.existsSync(path.join(a.folder, 'sent.txt')), 90_000, 'the deletion at Alpha');
    const trash = path.join(a.folder, '.nuvok-trash');
    const trashed = fs.readdirSync(trash).join(',');
    expect(trashed).toMatch(/dragged/);
    expect(trashed).toMatch(/sent/);
    expect(userFiles(a.folder)).toEqual(['from-alpha.txt', 'from-beta.txt', 'uploaded.bin']);

    for (const side of sides) expect((side.page.problems as string[]).filter((p) => p.startsWith('exception'))).toEqual([]);

    // The same screens in Arabic.
    for (const side of sides) {
      await closeDialog(side).catch(() => {});
      await setLang(side, 'ar');
      await side.page.evaluate('location.reload(); true');
      await sleep(500);
      await side.page.waitFor(`!!document.querySelector('.nv-main-screen')`, 30_000);
    }
    await openDeviceDialog(a, 'Beta');
    await a.page.waitFor(`!!document.querySelector('[data-file-id="from-alpha.txt"]')`, 30_000);
    await shot(a, 'files-ar');
    await a.page.evaluate(clickText('.nv-folder-tab', 'الإعدادات'));
    await sleep(500);
    await shot(a, 'settings-ar');
    // Beta's folder keeps the default trash setting.
    await openDeviceDialog(b, 'Alpha');
    await b.page.waitFor(clickText('.nv-folder-tab', 'الإعدادات'), 30_000);
    await b.page.waitFor(`document.body.textContent.includes('مدة 30 يوماً')`, 10_000);
    await b.page.evaluate(showTrashDesc);
    await shot(b, 'settings-default-ar');
    await a.page.evaluate(clickText('.nv-device-folders button', 'إضافة مجلد'));
    await sleep(600);
    await shot(a, 'add-folder-ar');
  }, 420_000);
});
