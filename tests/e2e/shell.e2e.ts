// The real program under Xvfb: the page from the embedded store, the command
// bridge, storage across restarts and the single-instance hand-over.
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import { spawn } from 'node:child_process';
import { launchDesktop, programPath, type DesktopApp } from './harness/desktop.mjs';
import { makeDeviceHome, until } from './harness/processes.mjs';

const running: DesktopApp[] = [];
const devices: ReturnType<typeof makeDeviceHome>[] = [];

function device(name: string) {
  const d = makeDeviceHome(name);
  devices.push(d);
  return d;
}

async function start(opts: Parameters<typeof launchDesktop>[0]) {
  const app = await launchDesktop(opts);
  running.push(app);
  return app;
}

afterEach(async () => {
  for (const app of running.splice(0)) await app.stop();
});
afterAll(() => {
  for (const d of devices.splice(0)) d.remove();
});

describe('desktop program', () => {
  it('serves the page from the embedded store in a secure context with the host bridge', async () => {
    const app = await start({ device: device('page') });
    const page = await app.page();
    expect(await page.evaluate('location.href')).toBe('nuvok://localhost/index.html');
    expect(await page.evaluate('isSecureContext')).toBe(true);
    expect(await page.evaluate("typeof crypto.subtle.digest === 'function'")).toBe(true);
    expect(await page.evaluate("typeof RTCPeerConnection === 'function'")).toBe(true);
    expect(await page.evaluate('Object.keys(window.__NUVOK_HOST__).sort().join()')).toBe('chunkSocketUrl,frameUrl,invoke,listen');
    // The page's own images come from the store too.
    const logo = await page.evaluate(`new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve(img.naturalWidth + 'x' + img.naturalHeight);
        img.onerror = () => resolve('failed');
        img.src = './logo.png';
      })`);
    expect(logo).toBe('1254x1254');
    await page.waitFor("document.querySelector('#root').childElementCount > 0");
    expect(page.problems).toEqual([]);
  });

  it('answers commands with values and rejects with plain strings', async () => {
    const app = await start({ device: device('bridge') });
    const page = await app.page();
    const rejected = await page.evaluate(
      "window.__NUVOK_HOST__.invoke('Win_Show', {}).then(() => 'resolved', e => ({ type: typeof e, e }))",
    );
    expect(rejected).toEqual({ type: 'string', e: 'Command Win_Show not found' });
    // Many calls in flight each get their own answer.
    const all = await page.evaluate(`Promise.all(Array.from({ length: 50 }, (_, i) =>
        window.__NUVOK_HOST__.invoke('nope' + i).catch(e => e)))`);
    expect(all).toEqual(Array.from({ length: 50 }, (_, i) => `Command nope${i} not found`));
    // Arguments nested deeper than the channel carries are refused on the page;
    // no call is left unanswered. Depths as the arguments' own nesting.
    const deep: string[] = await page.evaluate(`(() => {
        const args = (depth) => { let v = 0; for (let i = 1; i < depth; i++) v = [v]; return { v }; };
        const settle = (call) => {
          let answer;
          try { answer = call(); } catch (e) { return 'threw ' + e; }
          return Promise.race([answer.then(() => 'resolved', (e) => e),
            new Promise((resolve) => setTimeout(() => resolve('unanswered'), 5000))]);
        };
        return Promise.all([1000, 1001, 5000, 200000].map((depth) =>
          settle(() => window.__NUVOK_HOST__.invoke('nope_deep', args(depth)))));
      })()`);
    const refused = 'Command nope_deep: arguments nested more than 1000 levels deep cannot be sent';
    expect(deep.slice(0, 3)).toEqual(['Command nope_deep not found', refused, refused]);
    expect(deep[3]).toMatch(/^Command nope_deep: arguments (nested|cannot be sent)/);
  });

  it('keeps navigation on the application and the commands away from other origins', async () => {
    const app = await start({ device: device('origin'), env: { BROWSER: '/bin/true' } });
    const page = await app.page();
    await page.evaluate("location.href = 'http://127.0.0.1:9/elsewhere'; 1");
    await new Promise((r) => setTimeout(r, 500));
    expect(await page.evaluate('location.origin')).toBe('nuvok://localhost');
    // A frame of another origin sees neither the bridge nor its transport.
    const seen = await page.evaluate(`new Promise((resolve) => {
        window.addEventListener('message', (e) => resolve(e.data), { once: true });
        const f = document.createElement('iframe');
        f.src = 'data:text/html,<script>parent.postMessage([typeof window.qt, typeof window.__NUVOK_HOST__].join(), "*")<\\/script>';
        document.body.appendChild(f);
      })`);
    expect(seen).toBe('undefined,undefined');
  });

  it('keeps web storage and IndexedDB across a restart', async () => {
    const d = device('storage');
    const first = await start({ device: d });
    const page = await first.page();
    await page.evaluate(`(async () => {
        localStorage.setItem('nuvok.e2e', 'kept');
        await new Promise((resolve, reject) => {
          const open = indexedDB.open('e2e', 1);
          open.onupgradeneeded = () => open.result.createObjectStore('s');
          open.onsuccess = () => {
            const tx = open.result.transaction('s', 'readwrite');
            tx.objectStore('s').put('value', 'key');
            tx.oncomplete = () => { open.result.close(); resolve(); };
            tx.onerror = () => reject(tx.error);
          };
          open.onerror = () => reject(open.error);
        });
      })()`);
    expect(await first.stop()).toBe(0);

    const second = await start({ device: d });
    const again = await second.page();
    expect(await again.evaluate("localStorage.getItem('nuvok.e2e')")).toBe('kept');
    const stored = await again.evaluate(`new Promise((resolve, reject) => {
        const open = indexedDB.open('e2e', 1);
        open.onsuccess = () => {
          const get = open.result.transaction('s').objectStore('s').get('key');
          get.onsuccess = () => resolve(get.result);
          get.onerror = () => reject(get.error);
        };
      })`);
    expect(stored).toBe('value');
  });

  it('hands a second launch over to the running instance', async () => {
    const d = device('single');
    const first = await start({ device: d, args: ['--hidden'] });
    const page = await first.page();
    expect(await page.evaluate('document.visibilityState')).toBe('hidden');

    const second = spawn(programPath, ['--send', '9', 'a|b.txt', 'line\nbreak'], {
      env: { ...process.env, ...d.env, QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu' },
      cwd: d.home,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let secondErr = '';
    second.stderr.on('data', (b) => (secondErr += b.toString()));
    const code = await new Promise((resolve) => second.on('exit', resolve));
    expect(code).toBe(0);
    expect(secondErr).not.toContain('QtWebEngine');  // it never built a window of its own
    // The running instance handled the request and brought its window forward.
    await until(() => first.stderr.includes('--send'), 10000, 'the send handling');
    await page.waitFor("document.visibilityState === 'visible'", 10000);

    // More paths than one hand-over carries: refused on both sides, never reported as handled.
    const paths = Array.from({ length: 70000 }, (_, i) => `f${i}`);
    const third = spawn(programPath, ['--send', '9', ...paths], {
      env: { ...process.env, ...d.env, QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu' },
      cwd: d.home,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let thirdErr = '';
    third.stderr.on('data', (b) => (thirdErr += b.toString()));
    expect(await new Promise((resolve) => third.on('exit', resolve))).toBe(1);
    expect(thirdErr).toContain('[nuvok] --send: the running instance refused these arguments');
    await until(() => first.stderr.includes("[nuvok] --send: refused a later launch's arguments"), 10000, 'the refusal');
  });

  it('starts as an ordinary instance when the lock is held but nobody listens', async () => {
    const d = device('stale');
    // Another process holds the lock without listening.
    const holder = spawn('flock', ['-n', `${d.env.XDG_RUNTIME_DIR}/app.nuvok.desktop/instance.lock`, 'sleep', '60'], {
      stdio: 'ignore',
    });
    await new Promise((r) => setTimeout(r, 0));
    try {
      const { mkdirSync } = await import('node:fs');
      mkdirSync(`${d.env.XDG_RUNTIME_DIR}/app.nuvok.desktop`, { recursive: true, mode: 0o700 });
      const app = await start({ device: d });
      const page = await app.page();
      expect(await page.evaluate('isSecureContext')).toBe(true);
    } finally {
      holder.kill();
    }
  });
});
