// The browser and mobile host bridges in real Chromium, on the origin-private
// file system: what the in-memory stand-ins of the unit tests cannot prove.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import WebSocket from 'ws';
import { launchChromium, serveStatic } from './harness/browser.mjs';
import { bundlePage } from './harness/bundle';
import { launchDesktop, programPath, type DesktopApp } from './harness/desktop.mjs';
import { makeDeviceHome } from './harness/processes.mjs';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../web');

const bundle = (entry: string, format: 'es' | 'iife') => bundlePage(path.join(webDir, 'src', entry), format);

async function bundleBridges(folder: string) {
  fs.writeFileSync(path.join(folder, 'bridges.js'), await bundle('app/testing/bridgesInPage.ts', 'es'));
  fs.writeFileSync(
    path.join(folder, 'index.html'),
    '<!doctype html><meta charset="utf-8"><title>bridges</title><script type="module" src="/bridges.js"></script>',
  );
}

// The picker cannot be driven headless: it hands out folders of the private file system instead.
const pickerFromPrivateFs = `
  window.showDirectoryPicker = async () => {
    const root = await navigator.storage.getDirectory();
    return root.getDirectoryHandle('picked-' + crypto.randomUUID(), { create: true });
  };
`;

// Helpers evaluated in the page against the private file system's own handles.
const pageHelpers = `
  window.opfsFile = async (segments) => {
    let dir = await navigator.storage.getDirectory();
    for (const s of segments.slice(0, -1)) dir = await dir.getDirectoryHandle(s);
    const file = await (await dir.getFileHandle(segments[segments.length - 1])).getFile();
    return { size: file.size, text: await file.text() };
  };
  window.opfsExists = async (segments) => {
    try {
      let dir = await navigator.storage.getDirectory();
      for (const s of segments) dir = await dir.getDirectoryHandle(s);
      return true;
    } catch (e) { return false; }
  };
  window.b64 = (text) => btoa(text);
`;

let browser: Browser;
let site: { url: string; close: () => Promise<void> };
let bundleDir: string;

beforeAll(async () => {
  bundleDir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-bridges-'));
  await bundleBridges(bundleDir);
  site = await serveStatic(bundleDir);
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
  fs.rmSync(bundleDir, { recursive: true, force: true });
});

async function openPage(context: BrowserContext): Promise<Page> {
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(site.url + '/');
  await page.waitForFunction('!!window.nuvokBridges');
  await page.evaluate(pageHelpers);
  expect(errors).toEqual([]);
  return page;
}

describe('browser bridge on the private file system', () => {
  let context: BrowserContext;
  let page: Page;
  let folderPath: string;
  let folderName: string;

  beforeAll(async () => {
    context = await browser.newContext();
    await context.addInitScript(pickerFromPrivateFs);
    page = await openPage(context);
    folderPath = (await page.evaluate('nuvokBridges.pageBrowserHost().bridge.pickFolder()')) as string;
    folderName = (await page.evaluate(`nuvokBridges.listBrowserFolders().then((l) => l[0].label)`)) as string;
  });
  afterAll(() => context?.close());

  it('is the bridge in use in a desktop Chromium with a directory picker', async () => {
    expect(await page.evaluate('nuvokBridges.selectHostBridge().platform')).toBe('web');
    expect(folderPath).toMatch(/^nuvok-web:\/\/[0-9a-f-]{36}$/);
  });

  it('makes chunks visible only after the last chunk and lists them with their hash', async () => {
    const sizes = await page.evaluate(`(async () => {
      const b = nuvokBridges.pageBrowserHost().bridge;
      const write = (offset, text) => b.writeFileChunk({ folderPath: ${JSON.stringify(folderPath)}, relativePath: 'docs/n.txt', offset, base64Data: b64(text), totalSize: 9 });
      const seen = [];
      await write(3, 'def');
      await write(0, 'abc');
      seen.push((await opfsFile([${JSON.stringify(folderName)}, 'docs', 'n.txt'])).size);
      await write(6, 'ghi');
      seen.push(await opfsFile([${JSON.stringify(folderName)}, 'docs', 'n.txt']));
      const listed = await b.getFiles(${JSON.stringify(folderPath)});
      const atEnd = await b.readFileChunk({ folderPath: ${JSON.stringify(folderPath)}, relativePath: 'docs/n.txt', offset: 9, size: 4 });
      const tail = await b.readFileChunk({ folderPath: ${JSON.stringify(folderPath)}, relativePath: 'docs/n.txt', offset: 6, size: 4 });
      return { seen, listed, atEnd, tail };
    })()`);
    expect(sizes).toMatchObject({
      seen: [0, { size: 9, text: 'abcdefghi' }],
      atEnd: null,
      tail: Buffer.from('ghi').toString('base64'),
    });
    const listed = (sizes as { listed: Array<{ id: string; size: number; hash: string }> }).listed;
    expect(listed.map((f) => [f.id, f.size, f.hash])).toEqual([
      ['docs/n.txt', 9, '19cc02f26df43cc571bc9ed7b0c4d29224a3ec229529221725ef76d021c8326f'],
    ]);
  });

  it('renames a partial file over an existing one and deletes with empty folders pruned', async () => {
    const result = await page.evaluate(`(async () => {
      const b = nuvokBridges.pageBrowserHost().bridge;
      const f = ${JSON.stringify(folderPath)};
      const name = ${JSON.stringify(folderName)};
      const put = (relativePath, text) => b.writeFileChunk({ folderPath: f, relativePath, offset: 0, base64Data: b64(text), totalSize: text.length });
      await put('target.txt', 'old');
      await put('target.txt.nuvok-part', 'brand new');
      const renamed = typeof b.renameFile === 'function'
        ? await b.renameFile({ folderPath: f, fromRelativePath: 'target.txt.nuvok-part', toRelativePath: 'target.txt' })
        : 'no move';
      const target = await opfsFile([name, 'target.txt']);
      await put('a/b/only.txt', 'x');
      const deleted = await b.deleteFile({ folderPath: f, relativePath: 'a/b/only.txt' });
      return { renamed, target, deleted, aLeft: await opfsExists([name, 'a']) };
    })()`);
    expect(result).toEqual({
      renamed: true,
      target: { size: 9, text: 'brand new' },
      deleted: true,
      aLeft: false,
    });
  });

  it('finds the granted folder again after a reload', async () => {
    await page.reload();
    await page.waitForFunction('!!window.nuvokBridges');
    const after = await page.evaluate(`(async () => ({
      folders: await nuvokBridges.listBrowserFolders(),
      files: (await nuvokBridges.pageBrowserHost().bridge.getFiles(${JSON.stringify(folderPath)})).map((x) => x.id).sort(),
      access: await nuvokBridges.requestBrowserFolderAccess(${JSON.stringify(folderPath)}),
    }))()`);
    expect(after).toEqual({
      folders: [{ syntheticPath: folderPath, label: folderName, state: 'granted' }],
      files: ['docs/n.txt', 'target.txt'],
      access: true,
    });
  });
});

describe('bridge choice and page drags in real Chromium', () => {
  it.each([
    ['a mobile user agent', { userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) Chrome/156 Mobile' }, '', 'mobile'],
    ['no directory picker', {}, 'delete window.showDirectoryPicker;', 'mobile'],
  ])('takes the mobile bridge with %s', async (_name, options, init, expected) => {
    const context = await browser.newContext(options);
    if (init) await context.addInitScript(init);
    try {
      const page = await openPage(context);
      expect(await page.evaluate('nuvokBridges.selectHostBridge().platform')).toBe(expected);
    } finally {
      await context.close();
    }
  });

  it('reports drops with their files and ignores a leave into a child element', async () => {
    const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
    try {
      const page = await openPage(context);
      const result = await page.evaluate(`(() => {
        const seen = [];
        const child = document.body.appendChild(document.createElement('div'));
        child.style.cssText = 'width:300px;height:300px';
        const dispose = nuvokBridges.selectHostBridge().onDragDrop((e) => seen.push({ type: e.type, x: e.position && e.position.x, files: e.files && e.files.map((f) => f.name) }));
        const fire = (target, type, x, y, withFile) => {
          const dataTransfer = new DataTransfer();
          if (withFile) dataTransfer.items.add(new File(['x'], 'dropped.txt'));
          const event = new DragEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, dataTransfer });
          target.dispatchEvent(event);
          return event.defaultPrevented;
        };
        const prevented = [fire(child, 'dragenter', 50, 60), fire(child, 'dragover', 51, 60)];
        fire(child, 'dragleave', 100, 100);
        fire(document.body, 'dragleave', 0, 300);
        prevented.push(fire(child, 'drop', 52, 60, true));
        dispose();
        fire(child, 'drop', 1, 1, true);
        return { seen, prevented };
      })()`);
      expect(result).toEqual({
        seen: [
          { type: 'enter', x: 50, files: undefined },
          { type: 'over', x: 51, files: undefined },
          { type: 'leave', x: undefined, files: undefined },
          { type: 'drop', x: 52, files: ['dropped.txt'] },
        ],
        prevented: [true, true, true],
      });
    } finally {
      await context.close();
    }
  });
});

describe('mobile bridge on the private file system', () => {
  let context: BrowserContext;
  let page: Page;

  beforeAll(async () => {
    context = await browser.newContext();
    page = await openPage(context);
  });
  afterAll(() => context?.close());

  it('keeps what an idle writer wrote without cutting it to the total size', async () => {
    const result = await page.evaluate(`(async () => {
      const m = nuvokBridges.mobileWithManualTimers();
      window.mobile = m;
      const f = await m.bridge.pickFolder();
      const id = f.slice('nuvok-opfs://'.length);
      const ok = await m.bridge.writeFileChunk({ folderPath: f, relativePath: 'in/part.bin', offset: 0, base64Data: b64('0123456789'), totalSize: 100 });
      const before = (await opfsFile([id, 'in', 'part.bin'])).size;
      const during = (await m.bridge.getFiles(f)).map((x) => x.id + ':' + x.size);
      m.timers.fire(30000);
      for (let i = 0; i < 50; i++) {
        if ((await opfsFile([id, 'in', 'part.bin'])).size > 0) break;
        await new Promise((r) => setTimeout(r, 20));
      }
      const after = await opfsFile([id, 'in', 'part.bin']);
      const listed = (await m.bridge.getFiles(f)).map((x) => x.id);
      return { ok, before, during, after, listed, hasRename: 'renameFile' in m.bridge, folders: m.host.folders().map((x) => x.label) };
    })()`);
    expect(result).toEqual({
      ok: true,
      before: 0,
      during: ['in/part.bin:0'],
      after: { size: 10, text: '0123456789' },
      listed: ['in/part.bin'],
      hasRename: false,
      folders: ['Locker'],
    });
  });

  it('adds picked files, reads them back and deletes with empty folders pruned', async () => {
    const result = await page.evaluate(`(async () => {
      const m = window.mobile;
      const f = await m.bridge.pickFolder();
      const id = f.slice('nuvok-opfs://'.length);
      const added = await m.host.addFilesToFolder(f, [new File(['hello'], 'h.txt'), new File(['second'], 's.txt')]);
      const blob = await m.host.readFileAsBlob(f, 's.txt');
      const deep = await m.bridge.writeFileChunk({ folderPath: f, relativePath: 'p/q/z.txt', offset: 0, base64Data: b64('z'), totalSize: 1 });
      const deleted = await m.bridge.deleteFile({ folderPath: f, relativePath: 'p/q/z.txt' });
      return {
        added,
        text: blob && (await blob.blob.text()),
        name: blob && blob.name,
        deep,
        deleted,
        pLeft: await opfsExists([id, 'p']),
        empty: await m.bridge.readFileChunk({ folderPath: f, relativePath: 's.txt', offset: 6, size: 1 }),
      };
    })()`);
    expect(result).toEqual({ added: 2, text: 'second', name: 's.txt', deep: true, deleted: true, pLeft: false, empty: null });
  });
});

// The desktop bridge over the real shell: commands and events as the native side answers them.
describe.skipIf(!fs.existsSync(programPath) || !process.env.DISPLAY)('desktop bridge in the program', () => {
  let app: DesktopApp;
  let device: ReturnType<typeof makeDeviceHome>;
  let run: (expression: string) => Promise<unknown>;
  let folder: string;
  // A program built before the file service has none of its commands.
  let fileCommands = false;

  beforeAll(async () => {
    device = makeDeviceHome('bridge');
    folder = path.join(device.home, 'Synced');
    fs.mkdirSync(path.join(folder, 'sub'), { recursive: true });
    fs.writeFileSync(path.join(folder, 'sub', 'a.txt'), 'abc');
    app = await launchDesktop({ device });
    const page = await app.page();
    run = (expression) => page.evaluate(expression);
    const code = await bundle('platform/testing/desktopInPage.ts', 'iife');
    await run(code + ';true');
    const probe = await run(`window.__NUVOK_HOST__.invoke('hash_file', { folderPath: ${JSON.stringify(folder)}, relativePath: 'none' }).then(() => 'ok', (e) => String(e))`);
    fileCommands = !String(probe).startsWith('Command ');
  });
  afterAll(async () => {
    await app?.stop();
    device?.remove();
  });

  it('reports the native platform and answers file commands through the shell', async (ctx) => {
    if (!fileCommands) ctx.skip();
    const f = JSON.stringify(folder);
    const result = await run(`(async () => {
      const b = window.nuvokDesktopBridge;
      const write = (offset, text, totalSize) => b.writeFileChunk({ folderPath: ${f}, relativePath: 'new/n.txt', offset, base64Data: btoa(text), totalSize });
      const files = (await b.getFiles(${f})).map((x) => [x.id, x.size, x.hash]);
      const wrote = [await write(0, 'hello ', 11), await write(6, 'world', 11)];
      return {
        platform: b.platform,
        isDesktop: b.isDesktop,
        files,
        wrote,
        chunk: await b.readFileChunk({ folderPath: ${f}, relativePath: 'new/n.txt', offset: 6, size: 100 }),
        startup: await b.isRunOnStartup(),
        missing: await b.deleteFile({ folderPath: ${f}, relativePath: 'nothing-here.txt' }),
      };
    })()`);
    expect(result).toEqual({
      platform: 'linux',
      isDesktop: true,
      files: [['sub/a.txt', 3, 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad']],
      wrote: [true, true],
      chunk: Buffer.from('world').toString('base64'),
      startup: false,
      missing: true,  // nothing to delete counts as done
    });
    expect(fs.readFileSync(path.join(folder, 'new', 'n.txt'), 'utf8')).toBe('hello world');
  });

  it('moves chunk bytes without Base64 on the loopback socket, with the commands\' checks', async (ctx) => {
    if (!fileCommands) ctx.skip();
    const f = JSON.stringify(folder);
    const result = await run(`(async () => {
      const b = window.nuvokDesktopBridge;
      if (!b.readFileChunkBytes || !b.writeFileChunkBytes) return { offered: false };
      const bytes = new Uint8Array(70000).map((_, i) => (i * 7) & 255);
      const file = { folderPath: ${f}, relativePath: 'bytes/b.bin' };
      // Sixteen at once, out of order, then read back in pieces of 64 KiB.
      const writes = [];
      for (let i = 15; i >= 0; i--) {
        const start = Math.floor((bytes.length * i) / 16), end = Math.floor((bytes.length * (i + 1)) / 16);
        writes.push(b.writeFileChunkBytes({ ...file, offset: start, data: bytes.subarray(start, end), totalSize: bytes.length }));
      }
      const wrote = await Promise.all(writes);
      const head = await b.readFileChunkBytes({ ...file, offset: 0, size: 65536 });
      const tail = await b.readFileChunkBytes({ ...file, offset: 65536, size: 65536 });
      const same = head.length === 65536 && tail.length === bytes.length - 65536 &&
        head.every((v, i) => v === bytes[i]) && tail.every((v, i) => v === bytes[65536 + i]);
      const refusal = (p) => p.then((v) => ({ value: v }), (e) => ({ rejected: e }));
      return {
        offered: true,
        wrote: wrote.every((w) => w === true),
        same,
        past: await b.readFileChunkBytes({ ...file, offset: bytes.length, size: 10 }),
        escapeRead: await refusal(b.readFileChunkBytes({ folderPath: ${f}, relativePath: '../escape', offset: 0, size: 1 })),
        escapeWrite: await refusal(b.writeFileChunkBytes({ folderPath: ${f}, relativePath: '../escape', offset: 0, data: new Uint8Array([1]), totalSize: 1 })),
        url: window.__NUVOK_HOST__.chunkSocketUrl(),
      };
    })()`) as { offered: boolean; url?: string };
    if (!result.offered) ctx.skip();
    expect(result).toMatchObject({
      wrote: true,
      same: true,
      past: null,
      escapeRead: { rejected: 'Path traversal detected' },
      escapeWrite: { rejected: 'Path traversal detected' },
    });
    expect(fs.statSync(path.join(folder, 'bytes', 'b.bin')).size).toBe(70000);
    expect(fs.existsSync(path.join(device.home, 'escape'))).toBe(false);

    // From outside the page: another origin, or a wrong secret, gets no socket.
    const url = new URL(result.url!);
    const statusOf = (address: string, origin: string) =>
      new Promise<number>((resolve) => {
        const ws = new WebSocket(address, { origin });
        ws.on('open', () => (ws.close(), resolve(101)));
        ws.on('unexpected-response', (_req, res) => resolve(res.statusCode ?? 0));
        ws.on('error', () => resolve(-1));
      });
    expect(await statusOf(url.href, 'nuvok://localhost')).toBe(101);
    expect(await statusOf(url.href, 'http://localhost:8080')).toBe(403);
    expect(await statusOf(url.href.replace(/\/[0-9a-f]{64}\//, `/${'0'.repeat(64)}/`), 'nuvok://localhost')).toBe(404);
  });

  it('passes a native rejection through as its text', async (ctx) => {
    if (!fileCommands) ctx.skip();
    const result = await run(`window.nuvokDesktopBridge.readFileChunk({ folderPath: ${JSON.stringify(folder)}, relativePath: '../escape', offset: -1, size: 1 }).then((v) => ({ value: v }), (e) => ({ rejected: typeof e }))`);
    expect(result).toEqual({ rejected: 'string' });
  });

  it('delivers folder changes to a watcher and nothing after its disposer ran', async (ctx) => {
    if (!fileCommands) ctx.skip();
    const f = JSON.stringify(folder);
    await run(`(() => {
      const b = window.nuvokDesktopBridge;
      window.changes = [];
      window.late = [];
      b.watchFolder({ folderPath: ${f} });
      window.stopChanges = b.onFolderChange((c) => window.changes.push(c.filename));
      // Disposed before its registration completes: never called.
      b.onFolderChange((c) => window.late.push(c))();
      return true;
    })()`);
    await new Promise((r) => setTimeout(r, 300));
    fs.writeFileSync(path.join(folder, 'fresh.txt'), 'x');
    let changes: unknown = [];
    for (let i = 0; i < 50; i++) {
      changes = await run('window.changes');
      if (Array.isArray(changes) && changes.includes('fresh.txt')) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    expect(changes).toContain('fresh.txt');
    expect(await run('window.late')).toEqual([]);
    await run(`window.stopChanges(); window.nuvokDesktopBridge.unwatchFolder({ folderPath: ${f} }); true`);
  });
});
