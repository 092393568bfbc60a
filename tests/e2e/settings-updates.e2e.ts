// The settings, About and update dialogs in the real program against the local
// coordination server: what a person clicks and types, the screenshots of each
// screen in both languages, a sign-in that expires and is made again, and a
// whole update from the check to the package handed to the system's installer
// and the program started again.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startCoordinationServer } from '../../tools/coordination-server/src/app.mjs';
import { launchChromium, serveStatic, webDist } from './harness/browser.mjs';
import type { CdpSession } from './harness/cdp.mjs';
import { launchDesktop, type DesktopApp } from './harness/desktop.mjs';
import { makeDeviceHome, until } from './harness/processes.mjs';
import { saveScreenshot } from './harness/screenshots.mjs';

type Server = Awaited<ReturnType<typeof startCoordinationServer>>;
let server: Server;
const running: DesktopApp[] = [];
const homes: ReturnType<typeof makeDeviceHome>[] = [];

beforeAll(async () => {
  server = await startCoordinationServer({ port: 0, testControls: true });
});
afterAll(async () => {
  for (const home of homes) home.remove();
  await server?.close();
});
afterEach(async () => {
  for (const app of running.splice(0)) await app.stop();
  await configure({ releases: {}, updatePaceMs: 15 });
});

const configure = (body: object) =>
  fetch(`${server.url}/__test/config`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) }).then((r) =>
    r.json(),
  );

function home(name: string) {
  const h = makeDeviceHome(name);
  homes.push(h);
  return h;
}

/** Starts the program and shows its main screen against the local server, in a language. */
async function start(device: ReturnType<typeof makeDeviceHome>, lang: 'en' | 'ar', query = '', env: Record<string, string> = {}, wrap?: string[]) {
  const app = await launchDesktop({ device, env, wrap });
  running.push(app);
  const page = await app.page();
  await page.evaluate(
    `localStorage.setItem('nuvok.serverUrl', ${JSON.stringify(server.url)}); localStorage.setItem('nuvok.lang', '${lang}'); window.__before = true; location.href = 'nuvok://localhost/index.html${query}'; true`,
  );
  await page.waitFor(`!window.__before && document.readyState === 'complete' && !!document.querySelector('.nv-main-screen')`, 30000);
  return { app, page };
}

/**
 * Runs the program in a mount namespace of its own where /usr/bin/pkexec is the
 * recording stand-in (tests/e2e/fixtures/pkexec-standin.sh): the privileged
 * step is replaced here only, the program itself is unchanged.
 */
function withStandInPkexec(): string[] {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-pkexec-'));
  fs.copyFileSync(fileURLToPath(new URL('./fixtures/pkexec-standin.sh', import.meta.url)), path.join(dir, 'pkexec'));
  fs.chmodSync(path.join(dir, 'pkexec'), 0o755);
  fs.chmodSync(dir, 0o755);
  return ['unshare', '--mount', '--', 'sh', '-c', `mount -t overlay overlay -o lowerdir=${dir}:/usr/bin /usr/bin && exec "$@"`, 'sh'];
}

const q = (selector: string) => `document.querySelector(${JSON.stringify(selector)})`;
/** An element cannot come back by value: waits test for its presence. */
const has = (selector: string) => `!!${q(selector)}`;
const click = (page: CdpSession, selector: string) => page.evaluate(`(${q(selector)}).click(); true`);
const typeInto = (page: CdpSession, selector: string, value: string) =>
  page.evaluate(`(() => {
    const el = ${q(selector)};
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, ${JSON.stringify(value)});
    el.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  })()`);
const text = (page: CdpSession, selector: string) => page.evaluate(`(${q(selector)})?.textContent ?? null`);
const stored = (page: CdpSession, key: string) => page.evaluate(`localStorage.getItem(${JSON.stringify(key)})`);

/** Lets animations settle, then saves the window as `<name>.png`. */
async function shot(page: CdpSession, name: string) {
  await new Promise((r) => setTimeout(r, 450));
  saveScreenshot(name, await page.screenshot());
}

const MODIFIERS = { Alt: 1, Ctrl: 2, Meta: 4, Shift: 8 } as const;
async function pressKey(page: CdpSession, key: string, code: string, keyCode: number, mods: Array<keyof typeof MODIFIERS> = []) {
  const modifiers = mods.reduce((sum, m) => sum | MODIFIERS[m], 0);
  await page.send('Input.dispatchKeyEvent', { type: 'keyDown', key, code, windowsVirtualKeyCode: keyCode, modifiers });
  await page.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code, windowsVirtualKeyCode: keyCode, modifiers });
}

describe('settings dialog', () => {
  it('opens from the sign-in address, registers, keeps preferences and switches language without reloading', async () => {
    const device = home('settings');
    const { page } = await start(device, 'en', '?login=1');
    await page.waitFor(has('[data-testid=settings-dialog]'));
    expect(await page.evaluate('location.search')).toBe('');
    await shot(page, 'settings-account-en');

    // Register through the form; the dialog closes and the session is stored.
    await click(page, '[data-testid=auth-form] [role=radio]:nth-child(2)');
    await page.waitFor(has('input[name=name]'));
    await typeInto(page, 'input[name=name]', 'Mona');
    await typeInto(page, 'input[name=email]', `mona-${Date.now()}@example.test`);
    await typeInto(page, 'input[name=password]', 'secret-pass');
    await click(page, '[data-testid=auth-form] button[type=submit]');
    await page.waitFor(`!${q('[data-testid=settings-dialog]')}`);
    expect(await stored(page, 'nuvok.token')).toBeTruthy();
    expect(JSON.parse((await stored(page, 'nuvok.account')) as string)).toMatchObject({ displayName: 'Mona' });

    // Open it again from the navigation: the account panel.
    await page.evaluate(`[...document.querySelectorAll('.nv-nav-item')].find((b) => b.textContent.includes('Settings')).click(); true`);
    await page.waitFor(has('[data-testid=sign-out]'));
    await shot(page, 'settings-account-signed-in-en');

    await click(page, '[data-tab=connection]');
    await page.waitFor(has('input[name=serverUrl]'));
    expect(await page.evaluate(`${q('input[name=serverUrl]')}.value`)).toBe(server.url);
    await shot(page, 'settings-connection-en');

    await click(page, '[data-tab=device]');
    await page.waitFor(has('[data-testid=device-code]'));
    expect(await text(page, '[data-testid=device-code]')).toMatch(/^([A-Z2-7]{7}-){7}[A-Z2-7]{3}$/);
    await typeInto(page, 'input[name=deviceName]', 'Studio PC');
    expect(await stored(page, 'nuvok.deviceName')).toBe('Studio PC');
    await click(page, '[data-testid=backup-panel] button');
    await page.waitFor(has('[data-testid=confirm-export]'));
    await typeInto(page, 'input[name=backupPassword]', '12345');
    expect(await page.evaluate(`${q('[data-testid=confirm-export]')}.disabled`)).toBe(true);
    await shot(page, 'settings-device-en');

    await click(page, '[data-tab=preferences]');
    await page.waitFor(has('[data-testid=hotkey-button]'));
    const labels = await page.evaluate(`[...document.querySelectorAll('.nv-settings-pref-label')].map((e) => e.textContent)`);
    expect(labels).toEqual([
      'Language',
      'Run on system startup',
      'Show window on activity',
      'Taskbar badge',
      'Right-click menu entries',
      'Screenshot hotkey',
    ]);
    expect(await text(page, '[data-testid=hotkey-button]')).toBe('Ctrl+Shift+S');
    await shot(page, 'settings-preferences-en');

    // The hotkey recorder: a lone modifier keeps recording, then the combination is stored.
    await click(page, '[data-testid=hotkey-button]');
    await page.waitFor(`${q('[data-testid=hotkey-button]')}.textContent === 'Press keys…'`);
    await pressKey(page, 'Shift', 'ShiftLeft', 16, ['Shift']);
    expect(await text(page, '[data-testid=hotkey-button]')).toBe('Press keys…');
    await pressKey(page, 'p', 'KeyP', 80, ['Ctrl', 'Alt']);
    await page.waitFor(`${q('[data-testid=hotkey-button]')}.textContent === 'Ctrl+Alt+P'`);
    expect(await stored(page, 'nuvok.screenshotHotkey')).toBe('Ctrl+Alt+P');
    // Escape clears it, and the dialog stays open (the recorder took the key).
    await click(page, '[data-testid=hotkey-button]');
    await page.waitFor(`${q('[data-testid=hotkey-button]')}.textContent === 'Press keys…'`);
    await pressKey(page, 'Escape', 'Escape', 27);
    await page.waitFor(`${q('[data-testid=hotkey-button]')}.textContent === 'Set hotkey'`);
    expect(await stored(page, 'nuvok.screenshotHotkey')).toBeNull();
    expect(await page.evaluate(`!!${q('[data-testid=settings-dialog]')}`)).toBe(true);

    // The taskbar badge: the third switch (after start-up and pop-up on activity).
    await page.evaluate(`document.querySelectorAll('.nv-settings-pref [role=switch]')[2].click(); true`);
    expect(await stored(page, 'nuvok.taskbarBadgeEnabled.v1')).toBe('0');

    // The language changes at once, without a reload.
    await page.evaluate('window.__sameDocument = true');
    await page.evaluate(`[...document.querySelectorAll('.nv-settings-lang [role=radio]')].find((b) => b.textContent === 'العربية').click(); true`);
    await page.waitFor(`document.querySelector('.nv-main-screen').dir === 'rtl'`);
    expect(await page.evaluate('window.__sameDocument')).toBe(true);
    expect(await stored(page, 'nuvok.lang')).toBe('ar');
    await shot(page, 'settings-preferences-ar');
    for (const tab of ['account', 'connection', 'device']) {
      await click(page, `[data-tab=${tab}]`);
      await shot(page, `settings-${tab}-ar`);
    }
    // The typed name is still there after visiting other tabs.
    expect(await page.evaluate(`${q('input[name=deviceName]')}.value`)).toBe('Studio PC');

    // The next start finds the hotkey absent and stores the default again.
    await running.pop()!.stop();
    const again = await start(device, 'en');
    await again.page.waitFor(`localStorage.getItem('nuvok.screenshotHotkey') === 'Ctrl+Shift+S'`);
  });

  it('shows the account as the session holds it: after a guest sign-in, and after a sign-out on 401', async () => {
    const { page } = await start(home('settings-guest'), 'en');
    await page.evaluate(`[...document.querySelectorAll('.nv-empty-actions button')].find((b) => b.textContent === 'Continue as Guest').click(); true`);
    await page.waitFor(`!!localStorage.getItem('nuvok.account')`, 15000);
    const email = JSON.parse((await stored(page, 'nuvok.account')) as string).email as string;
    expect(email).toMatch(/@guest\.local$/);

    await page.evaluate(`[...document.querySelectorAll('.nv-nav-item')].find((b) => b.textContent.includes('Settings')).click(); true`);
    await page.waitFor(has('[data-testid=sign-out]'));
    expect(await text(page, '.nv-settings-account-email')).toBe(email);
    expect(await text(page, '[data-testid=sign-out]')).toBe('Log Out of Account');
    await shot(page, 'settings-account-guest-en');
    // With no name stored, the field shows the name the device goes by.
    await click(page, '[data-tab=device]');
    await page.waitFor(has('[data-testid=device-code]'));
    expect(await page.evaluate(`${q('input[name=deviceName]')}.value`)).toBe('My Computer');
    expect(await stored(page, 'nuvok.deviceName')).toBeNull();
    const deviceId = ((await text(page, '[data-testid=device-code]')) as string).replace(/-/g, '');

    // The server stops taking the token: the next reload of the pairings signs out, and the open dialog follows.
    await click(page, '[data-tab=account]');
    await page.waitFor(has('[data-testid=sign-out]'));
    await until(
      async () => ((await (await fetch(`${server.url}/__test/sockets?deviceId=${deviceId}`)).json()) as { count: number }).count > 0,
      15000,
      'the signaling connection',
    );
    const control = (route: string, body: object = {}) =>
      fetch(`${server.url}/__test/${route}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    await control('fail', { path: '/pairings', status: 401, body: { error: 'Unauthorized' } });
    try {
      await control('emit', { deviceId, event: 'revoke', payload: {} });
      await page.waitFor(has('[data-testid=settings-dialog] [data-testid=auth-form]'), 15000);
    } finally {
      await control('clear-faults');
    }
    expect(await page.evaluate(has('[data-testid=sign-out]'))).toBe(false);
    expect(await stored(page, 'nuvok.account')).toBeNull();
    expect(await stored(page, 'nuvok.token')).toBeNull();
  });

  it('asks for a new sign-in once the server has let the token expire; signed in again, the same device goes on', async () => {
    // A server of its own whose clock the test moves on.
    let daysLater = 0;
    const aging = await startCoordinationServer({ port: 0, testControls: true, clock: () => Date.now() + daysLater * 86_400_000 });
    try {
      const app = await launchDesktop({ device: home('settings-expiry') });
      running.push(app);
      const page = await app.page();
      await page.evaluate(`localStorage.setItem('nuvok.serverUrl', ${JSON.stringify(aging.url)}); localStorage.setItem('nuvok.lang', 'en'); window.__before = true; location.href = 'nuvok://localhost/index.html?login=1'; true`);
      await page.waitFor(`!window.__before && !!${q('[data-testid=auth-form]')}`, 30000);
      const email = `lina-${Date.now()}@example.test`;
      await click(page, '[data-testid=auth-form] [role=radio]:nth-child(2)');
      await page.waitFor(has('input[name=name]'));
      await typeInto(page, 'input[name=name]', 'Lina');
      await typeInto(page, 'input[name=email]', email);
      await typeInto(page, 'input[name=password]', 'secret-pass');
      await click(page, '[data-testid=auth-form] button[type=submit]');
      await page.waitFor(`!${q('[data-testid=settings-dialog]')} && !!${q('.nv-page-toolbar')}`, 15000);
      await page.waitFor(`document.querySelector('.nv-footer')?.textContent.includes('Server connected')`, 30000);
      const code = await text(page, '.nv-footer-code');
      expect(code).toMatch(/^[A-Z2-7]{7}-[A-Z2-7]{7}…$/);

      // A hundred days without the program: the token has expired. The next request finds it refused.
      daysLater = 100;
      await click(page, '.nv-refresh-all');
      await page.waitFor(`!localStorage.getItem('nuvok.token') && !!${q('.nv-empty-card')}`, 15000);
      expect(await text(page, '.nv-empty-title')).toBe('Sign in again');
      await shot(page, 'session-expired-en');
      await page.evaluate(`[...document.querySelectorAll('.nv-empty-actions button')].find((b) => b.textContent === 'Open Account').click(); true`);
      await page.waitFor(has('[data-testid=auth-form]'));
      await click(page, '[data-tab=preferences]');
      await page.waitFor(has('.nv-settings-lang'));
      await page.evaluate(`[...document.querySelectorAll('.nv-settings-lang [role=radio]')].find((b) => b.textContent === 'العربية').click(); true`);
      await page.waitFor(`document.querySelector('.nv-main-screen').dir === 'rtl'`);
      await pressKey(page, 'Escape', 'Escape', 27);
      await page.waitFor(`!${q('[data-testid=settings-dialog]')}`);
      expect(await text(page, '.nv-empty-title')).toBe('سجّل الدخول مجددًا');
      await shot(page, 'session-expired-ar');

      // Signed in again to the same account: the same device, its identity untouched.
      await page.evaluate(`[...document.querySelectorAll('.nv-empty-actions button')][0].click(); true`);
      await page.waitFor(has('[data-testid=auth-form]'));
      await click(page, '[data-tab=account]');
      await typeInto(page, 'input[name=email]', email);
      await typeInto(page, 'input[name=password]', 'secret-pass');
      await click(page, '[data-testid=auth-form] button[type=submit]');
      await page.waitFor(`!${q('[data-testid=settings-dialog]')} && !!${q('.nv-page-toolbar')} && !!localStorage.getItem('nuvok.token')`, 15000);
      expect(await text(page, '.nv-footer-code')).toBe(code);
      // The server knows this account's one device, registered again under the new sign-in: no second one.
      const token = (await stored(page, 'nuvok.token')) as string;
      const devices = (await (await fetch(`${aging.url}/devices`, { headers: { Authorization: `Bearer ${token}` } })).json()) as { devices: Array<{ id: string }> };
      expect(devices.devices.map((d) => d.id.slice(0, 7))).toEqual([code!.slice(0, 7)]);

      // Log Out ends the token on the server as well: a copy of it opens nothing.
      await page.evaluate(`[...document.querySelectorAll('.nv-nav-item')].find((b) => b.textContent.includes('الإعدادات')).click(); true`);
      await page.waitFor(has('[data-testid=sign-out]'));
      await click(page, '[data-testid=sign-out]');
      await page.waitFor(`!localStorage.getItem('nuvok.token')`, 10000);
      await until(async () => (await fetch(`${aging.url}/devices`, { headers: { Authorization: `Bearer ${token}` } })).status === 401, 10000, 'the token ended');
    } finally {
      await aging.close();
    }
  });

  it('shows the server product information with only web and mail links, in both languages', async () => {
    await configure({
      aboutRevision: 5,
      about: {
        developerName: 'Nu-Vok Labs',
        contactEmail: 'hello@nu-vok.app',
        websiteUrl: 'https://nu-vok.app',
        privacyUrl: 'javascript:alert(1)',
        termsUrl: 'https://nu-vok.app/terms',
        description: 'Keeps your folders in step.\nNo cloud in between.',
      },
    });
    for (const lang of ['en', 'ar'] as const) {
      const { page } = await start(home(`about-${lang}`), lang);
      await page.waitFor(`JSON.parse(localStorage.getItem('nuvok.about') || '{}').revision === 5`);
      await page.evaluate(`document.querySelectorAll('.nv-nav-item')[document.querySelectorAll('.nv-nav-item').length - 1].click(); true`);
      await page.waitFor(has('[data-testid=about-dialog]'));
      const links = await page.evaluate(`[...document.querySelectorAll('.nv-about-link')].map((a) => a.getAttribute('href'))`);
      expect(links).toEqual(['https://nu-vok.app/', 'https://nu-vok.app/terms', 'mailto:hello@nu-vok.app']);
      expect(await text(page, '.nv-about-chip')).toContain('Nu-Vok Labs');
      await shot(page, `about-${lang}`);
      await running.pop()!.stop();
    }
  });
});

describe('update dialog', () => {
  it('offers an optional release that "Later" puts off', async () => {
    await configure({ offerUpdate: { version: '1.1.0' } });
    for (const lang of ['en', 'ar'] as const) {
      const { page } = await start(home(`later-${lang}`), lang);
      await page.waitFor(has('[data-testid=update-dialog]'), 15000);
      expect(await page.evaluate(`!!${q('[data-testid=update-later]')}`)).toBe(true);
      await shot(page, `update-optional-${lang}`);
      await click(page, '[data-testid=update-later]');
      await page.waitFor(`!${q('[data-testid=update-dialog]')}`);
      await running.pop()!.stop();
    }
  });

  it('shows a release without a digest as not installable and lets even a mandatory one be closed', async () => {
    await configure({ offerUpdate: { version: '1.2.0', mandatory: true, withoutDigest: true } });
    const why = { en: 'the update carries no SHA-256 digest, so it cannot be checked', ar: 'لا يحمل التحديث بصمة SHA-256، فلا يمكن التحقق منه' };
    for (const lang of ['en', 'ar'] as const) {
      const { page } = await start(home(`nodigest-${lang}`), lang);
      await page.waitFor(has('[data-testid=update-not-installable]'), 15000);
      expect(await text(page, '[data-testid=update-not-installable]')).toContain(why[lang]);
      expect(await page.evaluate(`!!${q('[data-testid=update-install]')}`)).toBe(false);
      await shot(page, `update-no-digest-${lang}`);
      await click(page, '[data-testid=update-close]');
      await page.waitFor(`!${q('[data-testid=update-dialog]')}`);
      await running.pop()!.stop();
    }
  });

  it('shows the native refusal of a failed download and offers Retry', async () => {
    await configure({ offerUpdate: { version: '1.3.0', downloadUrl: '/updates/missing.sh' } });
    const { page } = await start(home('failed'), 'en');
    await page.waitFor(has('[data-testid=update-install]'), 15000);
    await click(page, '[data-testid=update-install]');
    await page.waitFor(has('[data-testid=update-error]'), 15000);
    expect(await text(page, '[data-testid=update-error]')).toBe('Update failed: download failed: HTTP 404 Not Found');
    expect(await text(page, '[data-testid=update-install]')).toBe('Retry');
    await shot(page, 'update-error-en');
  });

  it('installs a mandatory release: download with progress, digest check, the package to pkexec and apt-get, restart', async () => {
    const { release } = await configure({ offerUpdate: { version: '9.9.9', mandatory: true }, updatePaceMs: 300 });
    const device = home('install');
    const record = path.join(device.home, 'pkexec-record');
    const { app, page } = await start(device, 'en', '', { NUVOK_PKEXEC_RECORD: record }, withStandInPkexec());
    await page.waitFor(has('[data-testid=update-install]'), 15000);
    expect(await page.evaluate(`!!${q('[data-testid=update-later]')}`)).toBe(false);
    expect(await page.evaluate(`!!${q('.nv-update-layer .nv-modal-close')}`)).toBe(false);
    await shot(page, 'update-mandatory-en');
    // Neither the backdrop nor Escape closes it.
    await click(page, '.nv-update-layer .nv-modal-backdrop');
    await pressKey(page, 'Escape', 'Escape', 27);
    await new Promise((r) => setTimeout(r, 300));
    expect(await page.evaluate(`!!${q('[data-testid=update-dialog]')}`)).toBe(true);

    // The page as this process shows it; the restarted program shows another.
    const pageTargets = async () =>
      ((await (await fetch(`http://127.0.0.1:${app.port}/json`)).json()) as Array<{ id: string; type: string }>)
        .filter((t) => t.type === 'page')
        .map((t) => t.id);
    const [before] = await pageTargets();

    await click(page, '[data-testid=update-install]');
    await page.waitFor(`/[1-9]\\d*%/.test(${q('[data-testid=update-progress]')}?.textContent ?? '')`, 15000);
    await shot(page, 'update-downloading-en');
    await page.waitFor(has('[data-testid=update-installed]'), 30000);
    // At once, and only when it is quick enough: the program starts again less than a second later.
    await page.screenshot().then((png) => saveScreenshot('update-installed-en', png), () => {});

    // The checked file, named as one argument, went to apt-get through pkexec.
    const cached = path.join(device.env.XDG_CACHE_HOME, 'app.nuvok.desktop/nuvok-update', release.fileName);
    const [pkexecArgs, digest] = ((): [string[], string] => {
      const lines = fs.readFileSync(record, 'utf8').trim().split('\n');
      return [lines.slice(0, -1), lines[lines.length - 1]];
    })();
    expect(pkexecArgs).toEqual(['--disable-internal-agent', '/usr/bin/apt-get', 'install', '-y', '--', cached]);
    expect(digest).toBe(release.sha256);

    // Then the program starts again in the same process, and its page comes back.
    app.cdp?.close();
    app.cdp = undefined;
    await until(async () => (await pageTargets()).some((id) => id !== before), 30000, 'the restarted program');
    const again = await app.page(30000);
    await again.waitFor(`document.readyState === 'complete' && !!document.querySelector('#root').childElementCount`, 30000);
    expect(app.exitCode).toBeUndefined();
  }, 90_000);

  it('keeps running and says why when the install is refused, and installs nothing that fails its digest', async () => {
    const { release } = await configure({ offerUpdate: { version: '9.9.8' }, updatePaceMs: 0 });
    for (const lang of ['en', 'ar'] as const) {
      const device = home(`refused-${lang}`);
      const record = path.join(device.home, 'pkexec-record');
      const { app, page } = await start(device, lang, '', { NUVOK_PKEXEC_RECORD: record, NUVOK_PKEXEC_EXIT: '126' }, withStandInPkexec());
      await page.waitFor(has('[data-testid=update-install]'), 15000);
      await click(page, '[data-testid=update-install]');
      await page.waitFor(has('[data-testid=update-error]'), 30000);
      expect(await text(page, '[data-testid=update-error]')).toBe(
        lang === 'en' ? 'The installation was not allowed, so this version keeps running.' : 'لم يُسمح بالتثبيت، لذا يبقى هذا الإصدار قيد التشغيل.',
      );
      expect(fs.existsSync(record)).toBe(true);
      await shot(page, `update-refused-${lang}`);
      await new Promise((r) => setTimeout(r, 1500));
      expect(app.exitCode).toBeUndefined();
      await running.pop()!.stop();
    }

    // A package whose digest differs is deleted, never handed on.
    await configure({ releases: { linux: { ...release, sha256: '0'.repeat(64) } } });
    const device = home('mismatch');
    const record = path.join(device.home, 'pkexec-record');
    const { page } = await start(device, 'en', '', { NUVOK_PKEXEC_RECORD: record }, withStandInPkexec());
    await page.waitFor(has('[data-testid=update-install]'), 15000);
    await click(page, '[data-testid=update-install]');
    await page.waitFor(has('[data-testid=update-error]'), 30000);
    expect(await text(page, '[data-testid=update-error]')).toMatch(/^Update failed: checksum mismatch \(expected 0{64}, got [0-9a-f]{64}\)$/);
    expect(fs.existsSync(record)).toBe(false);
    expect(fs.readdirSync(path.join(device.env.XDG_CACHE_HOME, 'app.nuvok.desktop/nuvok-update'))).toEqual([]);
  }, 120_000);
});

describe('in a plain browser', () => {
  it('sends no update check and shows only the language among the preferences', async () => {
    await configure({ offerUpdate: { version: '1.1.0' } });
    const site = await serveStatic();
    const browser = await launchChromium();
    try {
      const page = await (await browser.newContext()).newPage();
      const requested: string[] = [];
      page.on('request', (request) => requested.push(new URL(request.url()).pathname));
      await page.goto(`${site.url}/index.html`);
      await page.evaluate((url) => localStorage.setItem('nuvok.serverUrl', url), server.url);
      await page.goto(`${site.url}/index.html?login=1`);
      await page.getByTestId('settings-dialog').waitFor();
      await page.locator('[data-tab=preferences]').click();
      await expect.poll(() => page.locator('.nv-settings-pref-label').allTextContents()).toEqual(['Language']);
      // Well past the moment a check would go out; the About revision was asked for meanwhile.
      await page.waitForTimeout(2500);
      expect(requested).toContain('/about/revision');
      expect(requested.filter((p) => p.startsWith('/releases/'))).toEqual([]);
      expect(await page.getByTestId('update-dialog').count()).toBe(0);
    } finally {
      await browser.close();
      await site.close();
    }
  });
});

/** The page as a headless host serves it: its marker, its version and a sign-in that always succeeds. */
function startHeadlessStandIn(version: string): Promise<{ url: string; close(): Promise<unknown> }> {
  const index = fs.readFileSync(path.join(webDist, 'index.html'), 'utf8').replace('<head>', '<head><meta name="nuvok-daemon" content="1">');
  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://x');
    const json = (status: number, body: unknown) => {
      res.writeHead(status, { 'content-type': 'application/json' });
      res.end(JSON.stringify(body));
    };
    if (url.pathname === '/' || url.pathname === '/index.html') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(index);
    } else if (url.pathname === '/api/local/info') {
      json(200, { deviceId: 'HOSTDEVICE', version, publicKey: 'ab'.repeat(32), initialized: true, displayName: 'NAS', bindAddress: '127.0.0.1', port: 8384 });
    } else if (url.pathname === '/api/local/auth/login') {
      json(200, { token: 'host-token' });
    } else if (url.pathname.startsWith('/api/local/')) {
      json(200, {});
    } else {
      const file = path.normalize(path.join(webDist, url.pathname));
      if (!file.startsWith(webDist) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
        res.writeHead(404).end();
        return;
      }
      const type = { '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.woff2': 'font/woff2' }[path.extname(file)];
      res.writeHead(200, type ? { 'content-type': type } : {});
      res.end(fs.readFileSync(file));
    }
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      resolve({ url: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) });
    }),
  );
}

describe('on the page of a headless host', () => {
  it('checks with the host\'s version and shows the server update command', async () => {
    await configure({ offerUpdate: { version: '2.1.0', platform: 'linux-server', mandatory: true } });
    const host = await startHeadlessStandIn('2.0.0');
    const browser = await launchChromium();
    try {
      for (const lang of ['en', 'ar'] as const) {
        const page = await (await browser.newContext({ viewport: { width: 1180, height: 760 } })).newPage();
        const checks: string[] = [];
        page.on('request', (request) => {
          if (request.url().includes('/releases/check')) checks.push(new URL(request.url()).search);
        });
        await page.goto(`${host.url}/`);
        await page.evaluate(([url, l]) => {
          localStorage.setItem('nuvok.serverUrl', url);
          localStorage.setItem('nuvok.lang', l);
        }, [server.url, lang]);
        await page.reload();
        await page.locator('input[name=password]').fill('control-panel');
        await page.locator('button[type=submit]').click();
        await page.getByTestId('update-dialog').waitFor({ timeout: 15000 });
        expect(checks).toEqual(['?platform=linux-server&channel=stable&current=2.0.0']);
        expect(await page.locator('.nv-update-command code').textContent()).toBe(
          'curl -sSL https://updates.nu-vok.app/install-server.sh | sudo bash',
        );
        expect(await page.locator('.nv-update-link').getAttribute('href')).toBe(`${server.url}/updates/nuvok-update-check_2.1.0_all.deb`);
        expect(await page.getByTestId('update-install').count()).toBe(0);
        await page.waitForTimeout(450);
        saveScreenshot(`update-headless-${lang}`, await page.screenshot());
        await page.close();
      }
    } finally {
      await browser.close();
      await host.close();
    }
  });
});
