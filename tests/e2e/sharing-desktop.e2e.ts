// Sharing in the real program under Xvfb: the share page and its viewers; the
// screenshot hotkey (pressed with xdotool) through the editor's crop into the
// composer, with the window put back as the press found it; and between two
// programs paired on the local coordination server, a text and a chunked image
// sent from the composer, received, saved into a folder and copied.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundlePage } from './harness/bundle';
import { launchDesktop, type DesktopApp } from './harness/desktop.mjs';
import { makeDeviceHome, until } from './harness/processes.mjs';
import { pressSelector as press } from './harness/press';
import { saveScreenshot } from './harness/screenshots.mjs';
import { noisePng } from './fixtures/pngFile';
import { acceptedPair, registeredDevice, signedInApi, startLocalServer, type CoordinationServer } from '../../web/src/services/signaling/localServer.testkit';
import type { CdpSession } from './harness/cdp.mjs';
import { lookupText } from '../../web/src/shared/i18n';
import { identityFromSecret, SECRET_KEY } from '../../web/src/services/identity/identity';

const lookupAr = (key: string) => lookupText('ar', key);

const here = path.dirname(fileURLToPath(import.meta.url));

const history = [
  { id: '3', kind: 'text', text: '{\n  "name": "nu-vok",\n  "port": 8787,\n  "debug": true\n}', direction: 'received', peerName: 'Work laptop', peerPlatform: 'linux', receivedAt: new Date(Date.now() - 5 * 60_000).toISOString(), read: false },
  { id: '2', kind: 'image', text: 'Whiteboard from today', imageId: 'missing', imageMime: 'image/png', imageWidth: 1280, imageHeight: 720, imageSize: 245_000, direction: 'received', peerName: 'Phone', peerPlatform: 'mobile', receivedAt: new Date(Date.now() - 3 * 3_600_000).toISOString(), read: true },
  { id: '1', kind: 'text', text: 'See https://example.com/docs for the notes', direction: 'sent', peerName: 'Work laptop', peerPlatform: 'linux', receivedAt: new Date(Date.now() - 26 * 3_600_000).toISOString(), read: true },
];

async function click(page: CdpSession, selector: string) {
  const found = await page.evaluate(`(() => { const el = document.querySelector(${JSON.stringify(selector)}); if (!el) return false; el.click(); return true; })()`);
  expect(found, selector).toBe(true);
}

async function mouse(page: CdpSession, type: 'mousePressed' | 'mouseMoved' | 'mouseReleased', x: number, y: number) {
  await page.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', buttons: type === 'mouseReleased' ? 0 : 1, clickCount: 1 });
}

async function key(page: CdpSession, keyName: 'Enter' | 'Escape') {
  const code = keyName === 'Enter' ? 13 : 27;
  for (const type of ['rawKeyDown', 'keyUp'] as const) {
    await page.send('Input.dispatchKeyEvent', { type, key: keyName, code: keyName, windowsVirtualKeyCode: code, nativeVirtualKeyCode: code });
  }
}

const pressHotkey = () => execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+shift+s']);

describe('sharing in the desktop program', () => {
  let server: CoordinationServer;
  let app: DesktopApp;
  let page: CdpSession;
  const device = makeDeviceHome('share');

  beforeAll(async () => {
    server = await startLocalServer();
    const { token } = await signedInApi(`${server.url}/`);
    app = await launchDesktop({ device });
    page = await app.page();
    await page.evaluate(`(() => {
      localStorage.setItem('nuvok.serverUrl', ${JSON.stringify(`${server.url}/`)});
      localStorage.setItem('nuvok.token', ${JSON.stringify(token)});
      localStorage.setItem('nuvok.sharedItems', ${JSON.stringify(JSON.stringify(history))});
      return true;
    })()`);
  });
  afterAll(async () => {
    await app?.stop();
    device.remove();
    await server?.close();
  });

  async function openSharePage(lang: 'en' | 'ar') {
    await page.evaluate(`localStorage.setItem('nuvok.lang', '${lang}'); location.reload(); true`);
    await new Promise((r) => setTimeout(r, 300));
    await page.waitFor("document.readyState === 'complete' && document.querySelectorAll('.nv-nav-item').length >= 3", 20_000);
    await page.evaluate("document.querySelectorAll('.nv-nav-item')[1].click(); true");
    await page.waitFor("document.querySelector('.nv-share-page') !== null");
  }

  /** In-page: the box of the character at `index` of `root`'s text, as drawn. */
  const charBox = `const charBox = (root, index) => {
    const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node, seen = 0; (node = walk.nextNode()); seen += node.data.length) {
      if (index < seen + node.data.length) { const r = document.createRange(); r.setStart(node, index - seen); r.setEnd(node, index - seen + 1); return r.getBoundingClientRect(); }
    }
    return null;
  };`;

  it.each(['en', 'ar'] as const)('shows the history, its filters and a highlighted text (%s)', async (lang) => {
    await openSharePage(lang);
    await new Promise((r) => setTimeout(r, 500));
    expect(await page.evaluate("document.querySelectorAll('[data-testid=share-row]').length")).toBe(2);
    // The JSON's preview reads left to right in either language: its brace stands left of its first quote.
    expect(await page.evaluate(`(() => { ${charBox}
      const preview = document.querySelector('[data-testid=share-row] .nv-share-row-preview');
      return charBox(preview, preview.textContent.indexOf('{')).left < charBox(preview, preview.textContent.indexOf('"')).left; })()`)).toBe(true);
    saveScreenshot(`share-inbox-${lang}`, await page.screenshot());
    await page.evaluate("document.querySelectorAll('.nv-share-filter button')[0].click(); true");
    await page.waitFor("document.querySelectorAll('[data-testid=share-row]').length === 3");
    await new Promise((r) => setTimeout(r, 500));
    saveScreenshot(`share-all-${lang}`, await page.screenshot());
    await click(page, '[data-testid=share-row]');
    await page.waitFor("document.querySelector('[data-testid=text-viewer] .nv-tok-key') !== null");
    expect(await page.evaluate("document.querySelector('.nv-snippet-badge').textContent")).toBe('JSON');
    // The badge covers none of the code.
    expect(await page.evaluate(`(() => { ${charBox}
      const badge = document.querySelector('.nv-snippet-badge').getBoundingClientRect();
      const code = document.querySelector('.nv-snippet-code');
      const brace = charBox(code, code.textContent.indexOf('{'));
      return brace.right <= badge.left || brace.left >= badge.right || brace.bottom <= badge.top || brace.top >= badge.bottom; })()`)).toBe(true);
    await new Promise((r) => setTimeout(r, 500));
    saveScreenshot(`share-text-viewer-${lang}`, await page.screenshot());
    await key(page, 'Escape');
    await page.waitFor("document.querySelector('[data-testid=text-viewer]') === null");
    await click(page, '[data-testid=share-new]');
    await page.waitFor("document.querySelector('[data-testid=compose-body]') !== null");
    await new Promise((r) => setTimeout(r, 500));
    saveScreenshot(`share-composer-no-devices-${lang}`, await page.screenshot());
    expect(await page.evaluate("document.querySelector('[data-testid=compose-send]').disabled")).toBe(true);
    await key(page, 'Escape');
  });

  it('takes a hotkey screenshot while hidden, crops it and opens the composer with the cut-out', async () => {
    await openSharePage('en');
    // Hidden in the tray before the press.
    await page.evaluate("window.__NUVOK_HOST__.invoke('win_close', {}).then(() => true)");
    await page.waitFor("document.visibilityState === 'hidden'", 10_000);

    pressHotkey();
    await page.waitFor("document.querySelector('[data-testid=screenshot-editor] img') !== null && document.querySelector('[data-testid=screenshot-editor] img').complete", 20_000);
    await page.waitFor("document.visibilityState === 'visible'", 10_000);
    const { width, height, naturalWidth, naturalHeight } = (await page.evaluate(`(() => {
      const img = document.querySelector('[data-testid=screenshot-editor] img');
      const r = img.getBoundingClientRect();
      return { width: r.width, height: r.height, naturalWidth: img.naturalWidth, naturalHeight: img.naturalHeight };
    })()`)) as { width: number; height: number; naturalWidth: number; naturalHeight: number };
    expect([naturalWidth, naturalHeight]).toEqual([1920, 1080]);
    saveScreenshot('share-hotkey-editor-en', await page.screenshot());

    // Escape puts the window back in the tray.
    await key(page, 'Escape');
    await page.waitFor("document.visibilityState === 'hidden'", 10_000);
    expect(await page.evaluate("document.querySelector('[data-testid=screenshot-editor]')")).toBeNull();

    pressHotkey();
    await page.waitFor("document.querySelector('[data-testid=screenshot-editor] img') !== null", 20_000);
    await page.waitFor("document.visibilityState === 'visible'", 10_000);
    await mouse(page, 'mousePressed', 100, 80);
    await mouse(page, 'mouseMoved', 300, 200);
    await mouse(page, 'mouseMoved', 400, 280);
    await mouse(page, 'mouseReleased', 400, 280);
    await page.waitFor("document.querySelector('[data-testid=screenshot-capture]') !== null");
    saveScreenshot('share-hotkey-selection-en', await page.screenshot());
    await key(page, 'Enter');

    await page.waitFor("document.querySelector('[data-testid=compose-attached] img')?.naturalWidth > 0", 20_000);
    const thumb = (await page.evaluate(`(() => {
      const img = document.querySelector('[data-testid=compose-attached] img');
      return [img.naturalWidth, img.naturalHeight, document.querySelector('.nv-compose-file-name').textContent];
    })()`)) as [number, number, string];
    const sx = naturalWidth / width;
    const sy = naturalHeight / height;
    expect(thumb[0]).toBe(Math.round(300 * sx));
    expect(thumb[1]).toBe(Math.round(200 * sy));
    expect(thumb[2]).toMatch(/^screenshot-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.png$/);
    expect(await page.evaluate("document.visibilityState")).toBe('visible');
    await new Promise((r) => setTimeout(r, 500));
    saveScreenshot('share-composer-screenshot-en', await page.screenshot());
  });
});


describe('sharing between two desktop programs', () => {
  let server: CoordinationServer;
  let code: string;
  const apps: DesktopApp[] = [];
  const homes: ReturnType<typeof makeDeviceHome>[] = [];

  beforeAll(async () => {
    server = await startLocalServer();
    code = await bundlePage(path.join(here, 'fixtures/sharingInDesktop.tsx'), 'iife');
  });
  afterAll(async () => {
    for (const app of apps) await app.stop();
    for (const home of homes) home.remove();
    await server?.close();
  });

  it('sends a text, a chunked image and a cut screenshot from the composer; the other side shows, saves and copies them', async () => {
    const { api, token } = await signedInApi(`${server.url}/`);
    const names = ['Desk A', 'Desk B'];
    const ids = [await registeredDevice(api, names[0]), await registeredDevice(api, names[1])];
    await acceptedPair(api, ids[0], ids[1]);
    const [a, b] = await Promise.all(
      ids.map(async (id, i) => {
        const home = makeDeviceHome(`share-${i}`);
        homes.push(home);
        const saveDir = path.join(home.home, 'Pictures');
        fs.mkdirSync(saveDir, { recursive: true });
        // Links leave the program for the system's browser: this device's one notes what it was given.
        const browser = path.join(home.home, 'browser.sh');
        fs.writeFileSync(browser, `#!/bin/sh\necho "$1" >> "${path.join(home.home, 'opened.txt')}"\n`, { mode: 0o755 });
        fs.mkdirSync(path.join(home.env.XDG_DATA_HOME, 'applications'), { recursive: true });
        fs.mkdirSync(home.env.XDG_CONFIG_HOME, { recursive: true });
        fs.writeFileSync(path.join(home.env.XDG_DATA_HOME, 'applications/nuvok-test-browser.desktop'), `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${browser} %u\n`);
        fs.writeFileSync(path.join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/https=nuvok-test-browser.desktop\nx-scheme-handler/http=nuvok-test-browser.desktop\n');
        const app = await launchDesktop({ device: home });
        apps.push(app);
        const page = await app.page();
        await page.evaluate(`${code};true`);
        const peer = { id: ids[1 - i], name: names[1 - i], platform: 'linux', online: true };
        const options = { serverUrl: server.url, token, deviceId: id, deviceName: names[i], peer, saveDir };
        expect(await page.evaluate(`window.__share.start(${JSON.stringify(options)})`)).toBe(true);
        await page.waitFor('window.__share.connected()', 20_000);
        return { page, home, saveDir };
      }),
    );

    // A text, typed into the composer; the only online device is chosen.
    await press(a.page, '[data-testid=share-new]');
    await press(a.page, '[data-testid=compose-text]');
    const text = 'deploy: https://example.com/run?id=7\nnpm run build';
    await a.page.send('Input.insertText', { text });
    await press(a.page, '[data-testid=compose-send]');
    await b.page.waitFor("document.querySelector('[data-testid=text-viewer]') !== null", 20_000);
    expect(await b.page.evaluate("document.querySelector('[data-testid=text-viewer] pre').textContent")).toBe(text);
    expect(await b.page.evaluate("document.querySelector('[data-testid=text-viewer] a').getAttribute('target')")).toBe('_blank');
    await new Promise((r) => setTimeout(r, 600));
    saveScreenshot('share-received-text-en', await b.page.screenshot());
    await press(b.page, '[data-testid=text-viewer] a');
    const opened = path.join(b.home.home, 'opened.txt');
    await until(() => fs.existsSync(opened) && fs.readFileSync(opened, 'utf8').includes('https://example.com/run?id=7'), 15_000, 'the link in the system browser');
    expect(await b.page.evaluate('location.href')).toBe('nuvok://localhost/index.html');
    expect(await b.page.evaluate("document.querySelector('[data-testid=text-viewer]') !== null")).toBe(true);
    await press(b.page, '[data-testid=viewer-copy-text]');
    await until(async () => (await b.page.evaluate("window.__NUVOK_HOST__.invoke('read_clipboard', {}).catch(() => '')")) === text, 10_000, 'the text on the clipboard');
    expect(await a.page.evaluate('window.__share.items().map((i) => [i.direction, i.kind, i.text, i.peerName])')).toEqual([['sent', 'text', text, 'Desk B']]);
    await key(b.page, 'Escape');

    // An image of 1.5 MB (below the re-encoding size, above one signal): three chunks.
    const png = noisePng(720, 715);
    expect(png.length).toBeLessThanOrEqual(1_572_864);
    expect(Math.ceil(png.length / 3) * 4).toBeGreaterThan(2_000_000);
    const file = path.join(a.home.home, 'whiteboard.png');
    fs.writeFileSync(file, png);
    await b.page.evaluate("window.__share.setLang('ar')");
    await press(a.page, '[data-testid=share-new]');
    await a.page.waitFor("document.querySelector('[data-testid=compose-file]') !== null");
    const input = (await a.page.send('Runtime.evaluate', { expression: "document.querySelector('[data-testid=compose-file]')" })) as { result: { objectId: string } };
    await a.page.send('DOM.setFileInputFiles', { files: [file], objectId: input.result.objectId });
    await a.page.waitFor("document.querySelector('[data-testid=compose-attached] img')?.naturalWidth === 720", 20_000);
    await press(a.page, '[data-testid=compose-text]');
    await a.page.send('Input.insertText', { text: 'Whiteboard' });
    await new Promise((r) => setTimeout(r, 400));
    saveScreenshot('share-composer-image-en', await a.page.screenshot());
    await press(a.page, '[data-testid=compose-send]');

    await b.page.waitFor("document.querySelector('[data-testid=viewer-image]')?.naturalWidth === 720", 30_000);
    expect(await b.page.evaluate('window.__share.items()[0]')).toMatchObject({ kind: 'image', text: 'Whiteboard', imageMime: 'image/png', imageWidth: 720, imageHeight: 715, imageSize: png.length, peerName: 'Desk A' });
    await new Promise((r) => setTimeout(r, 600));
    saveScreenshot('share-received-image-ar', await b.page.screenshot());

    await press(b.page, '[data-testid=viewer-save-image]');
    await until(async () => ((await b.page.evaluate('window.__share.toasts')) as string[]).includes(lookupAr('toastImageSaved')), 20_000, 'the saved toast');
    const saved = fs.readdirSync(b.saveDir).find((n) => /^nuvok-\d{14}\.png$/.test(n))!;
    expect(fs.readFileSync(path.join(b.saveDir, saved)).equals(png)).toBe(true);
    await press(b.page, '[data-testid=viewer-copy-image]');
    const copyOutcomes = [lookupAr('toastImageCopied'), lookupAr('toastClipboardError')];
    await until(async () => ((await b.page.evaluate('window.__share.toasts')) as string[]).some((t) => copyOutcomes.includes(t)), 10_000, 'the copy toast');
    const toastsB = (await b.page.evaluate('window.__share.toasts')) as string[];
    expect(toastsB).toContain(lookupAr('toastImageSaved'));
    expect(toastsB).toContain(lookupAr('toastImageCopied'));

    // A screenshot from the composer, cut down in the editor, arrives with the cut's size.
    await key(b.page, 'Escape');
    await a.page.evaluate("window.__share.setLang('ar')");
    await press(a.page, '[data-testid=share-new]');
    await press(a.page, '[data-testid=compose-screenshot]');
    await a.page.waitFor("document.querySelector('[data-testid=screenshot-editor] img')?.complete && document.visibilityState === 'visible'", 20_000);
    const picture = (await a.page.evaluate(`(() => {
      const img = document.querySelector('[data-testid=screenshot-editor] img');
      const r = img.getBoundingClientRect();
      return { sx: img.naturalWidth / r.width, sy: img.naturalHeight / r.height };
    })()`)) as { sx: number; sy: number };
    await mouse(a.page, 'mousePressed', 50, 60);
    await mouse(a.page, 'mouseMoved', 250, 160);
    await mouse(a.page, 'mouseReleased', 250, 160);
    saveScreenshot('share-composer-screenshot-editor-ar', await a.page.screenshot());
    await key(a.page, 'Enter');
    await a.page.waitFor("document.querySelector('[data-testid=compose-attached] img')?.naturalWidth > 0", 20_000);
    await new Promise((r) => setTimeout(r, 400));
    saveScreenshot('share-composer-cut-ar', await a.page.screenshot());
    await press(a.page, '[data-testid=compose-send]');
    const cut = [Math.round(200 * picture.sx), Math.round(100 * picture.sy)];
    await b.page.waitFor(`document.querySelector('[data-testid=viewer-image]')?.naturalWidth === ${cut[0]}`, 30_000);
    expect(await b.page.evaluate("document.querySelector('[data-testid=viewer-image]').naturalHeight")).toBe(cut[1]);
    expect(await b.page.evaluate('window.__share.items()[0]')).toMatchObject({ kind: 'image', imageWidth: cut[0], imageHeight: cut[1], text: '' });

    // Both histories, in both languages.
    await key(b.page, 'Escape');
    await b.page.evaluate("document.querySelectorAll('.nv-share-filter button')[0].click(); true");
    await new Promise((r) => setTimeout(r, 600));
    saveScreenshot('share-history-two-devices-ar', await b.page.screenshot());
    await b.page.evaluate("window.__share.setLang('en')");
    await b.page.evaluate("document.querySelectorAll('.nv-share-filter button')[0].click(); true");
    await new Promise((r) => setTimeout(r, 600));
    saveScreenshot('share-history-two-devices-en', await b.page.screenshot());
    // Two programs on one display: the one that registers second cannot have the screenshot shortcut, and says so.
    const unexpected = (problems: string[]) => problems.filter((p) => !p.includes('Failed to register initial screenshot hotkey'));
    expect(unexpected(a.page.problems)).toEqual([]);
    expect(unexpected(b.page.problems)).toEqual([]);
  }, 180_000);
});

describe('sharing through the main screens of two paired programs', () => {
  let server: CoordinationServer;
  const apps: DesktopApp[] = [];
  const homes: ReturnType<typeof makeDeviceHome>[] = [];

  beforeAll(async () => {
    server = await startLocalServer();
  });
  afterAll(async () => {
    for (const app of apps) await app.stop();
    for (const home of homes) home.remove();
    await server?.close();
  });

  it('sends a hotkey screenshot cut in the editor to the paired device, which receives it at the cut size', async () => {
    const { api, token } = await signedInApi(`${server.url}/`);
    const sides = await Promise.all(
      ['main-a', 'main-b'].map(async (name) => {
        const home = makeDeviceHome(name);
        homes.push(home);
        const app = await launchDesktop({ device: home });
        apps.push(app);
        const page = await app.page();
        await page.evaluate(`localStorage.setItem('nuvok.serverUrl', ${JSON.stringify(`${server.url}/`)}); localStorage.setItem('nuvok.token', ${JSON.stringify(token)}); localStorage.setItem('nuvok.deviceName', ${JSON.stringify(name)}); true`);
        await page.send('Page.reload');
        await page.waitFor("document.readyState === 'complete' && document.querySelector('.nv-footer')?.textContent.includes('Server connected')", 30_000);
        const secret = (await page.evaluate(`localStorage.getItem(${JSON.stringify(SECRET_KEY)})`)) as string;
        return { page, id: identityFromSecret(secret).deviceId };
      }),
    );
    const [a, b] = sides;
    await until(async () => {
      try {
        await acceptedPair(api, a.id, b.id);
        return true;
      } catch {
        return false;
      }
    }, 30_000, 'the pairing');
    // Paired outside the screens: a fresh start reads the pairing and the peer's presence.
    for (const side of sides) await side.page.send('Page.reload');
    await a.page.waitFor(`!!document.querySelector('[data-device-id="${b.id}"] .nv-card-badge--online')`, 30_000);
    await b.page.waitFor(`!!document.querySelector('[data-device-id="${a.id}"] .nv-card-badge--online')`, 30_000);

    // The first program to start holds the hotkey; the press opens its editor.
    pressHotkey();
    const editorOn = async (side: typeof a) => Boolean(await side.page.evaluate("document.querySelector('[data-testid=screenshot-editor] img')?.complete === true"));
    const holder = await until(async () => ((await editorOn(a)) ? a : (await editorOn(b)) ? b : null), 20_000, 'an editor');
    const other = holder === a ? b : a;
    await holder.page.waitFor("document.visibilityState === 'visible'", 10_000);
    const picture = (await holder.page.evaluate(`(() => {
      const img = document.querySelector('[data-testid=screenshot-editor] img');
      const r = img.getBoundingClientRect();
      return { sx: img.naturalWidth / r.width, sy: img.naturalHeight / r.height };
    })()`)) as { sx: number; sy: number };
    await mouse(holder.page, 'mousePressed', 120, 90);
    await mouse(holder.page, 'mouseMoved', 360, 250);
    await mouse(holder.page, 'mouseReleased', 360, 250);
    await key(holder.page, 'Enter');
    await holder.page.waitFor("document.querySelector('[data-testid=compose-attached] img')?.naturalWidth > 0", 20_000);
    await holder.page.waitFor("document.querySelector('[data-testid=recipient-card].nv-recipient--selected') !== null", 10_000);
    await press(holder.page, '[data-testid=compose-send]');
    const cut = [Math.round(240 * picture.sx), Math.round(160 * picture.sy)];
    await other.page.waitFor(`document.querySelector('[data-testid=viewer-image]')?.naturalWidth === ${cut[0]}`, 30_000);
    expect(await other.page.evaluate("document.querySelector('[data-testid=viewer-image]').naturalHeight")).toBe(cut[1]);
    await new Promise((r) => setTimeout(r, 600));
    saveScreenshot('share-main-screen-received-screenshot-en', await other.page.screenshot());
  }, 180_000);
});
