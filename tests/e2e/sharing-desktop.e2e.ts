// Sharing in the real program under Xvfb: the share page and its viewers, and
// the screenshot hotkey (pressed with xdotool) through the editor's crop into
// the composer, with the window put back as the press found it.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { launchDesktop, type DesktopApp } from './harness/desktop.mjs';
import { makeDeviceHome } from './harness/processes.mjs';
import { saveScreenshot } from './harness/screenshots.mjs';
import { signedInApi, startLocalServer, type CoordinationServer } from '../../web/src/services/signaling/localServer.testkit';
import type { CdpSession } from './harness/cdp.mjs';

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

  it.each(['en', 'ar'] as const)('shows the history, its filters and a highlighted text (%s)', async (lang) => {
    await openSharePage(lang);
    await new Promise((r) => setTimeout(r, 500));
    expect(await page.evaluate("document.querySelectorAll('[data-testid=share-row]').length")).toBe(2);
    saveScreenshot(`share-inbox-${lang}`, await page.screenshot());
    await page.evaluate("document.querySelectorAll('.nv-share-filter button')[0].click(); true");
    await page.waitFor("document.querySelectorAll('[data-testid=share-row]').length === 3");
    await new Promise((r) => setTimeout(r, 500));
    saveScreenshot(`share-all-${lang}`, await page.screenshot());
    await click(page, '[data-testid=share-row]');
    await page.waitFor("document.querySelector('[data-testid=text-viewer] .nv-tok-key') !== null");
    expect(await page.evaluate("document.querySelector('.nv-snippet-badge').textContent")).toBe('JSON');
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
