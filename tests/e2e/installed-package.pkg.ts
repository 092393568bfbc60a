// The program as the Debian package installs it (unpacked into a scratch root
// by scripts/check-package.sh), started the way a person starts it: as an
// ordinary user with the web engine's sandbox on and nothing but a home.
// NUVOK_PACKAGE_ROOT names the root; NUVOK_PACKAGE_USER the user to run as
// when the tests run as root.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createHash } from 'node:crypto';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startCoordinationServer } from '../../tools/coordination-server/src/app.mjs';
import { DesktopApp } from './harness/desktop.mjs';
import { freePort, until } from './harness/processes.mjs';
import { saveScreenshot } from './harness/screenshots.mjs';

const packageRoot = process.env.NUVOK_PACKAGE_ROOT ?? '';
const program = path.join(packageRoot, 'usr/bin/nuvok');
const user = process.env.NUVOK_PACKAGE_USER;
const uid = user ? Number(execFileSync('id', ['-u', user], { encoding: 'utf8' })) : process.getuid!();
const gid = user ? Number(execFileSync('id', ['-g', user], { encoding: 'utf8' })) : process.getgid!();

type Server = Awaited<ReturnType<typeof startCoordinationServer>>;
let server: Server;
let home = '';

/** Everything below `dir`, as paths relative to it. */
function walk(dir: string, base = dir): string[] {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    return entry.isDirectory() ? [path.relative(base, full) + '/', ...walk(full, base)] : [path.relative(base, full)];
  });
}

/** The user's files in the shared temporary folders (the home itself aside). */
function ownedInTemp(): string[] {
  return ['/tmp', '/var/tmp', '/dev/shm'].flatMap((dir) =>
    fs
      .readdirSync(dir)
      .map((name) => path.join(dir, name))
      .filter((p) => p !== home && fs.lstatSync(p, { throwIfNoEntry: false })?.uid === uid),
  );
}

/** The real user id of a process (its /proc entry belongs to root when it is not dumpable, as sandboxed ones are). */
const realUid = (pid: number) => Number(/^Uid:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1]);

/** The processes of the test user whose program is `exe`. */
function processesOf(exe: string): number[] {
  return fs
    .readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .map(Number)
    .filter((pid) => {
      try {
        return realUid(pid) === uid && fs.readlinkSync(`/proc/${pid}/exe`) === exe;
      } catch {
        return false;
      }
    });
}

const cmdline = (pid: number) => fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');

/** Starts the installed program as the user, under an X server of that user's own. */
async function startInstalled(port: number): Promise<DesktopApp> {
  const env = [
    `HOME=${home}`,
    'PATH=/usr/local/bin:/usr/bin:/bin',
    'LANG=C.UTF-8',
    `XDG_RUNTIME_DIR=${path.join(home, 'run')}`,
    `QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:${port}`,
  ];
  // A desktop session: its own X server and session bus.
  const run = ['env', '-i', ...env, 'dbus-run-session', '--', 'xvfb-run', '-a', '-s', '-screen 0 1280x800x24', program];
  const argv = user ? ['setpriv', `--reuid=${uid}`, `--regid=${gid}`, '--init-groups', '--', ...run] : run;
  const proc = spawn(argv[0], argv.slice(1), { cwd: '/', stdio: ['ignore', 'pipe', 'pipe'] });
  return new DesktopApp(proc, { home, env: {} }, port, performance.now());
}

beforeAll(async () => {
  expect(fs.existsSync(program), `no installed program at ${program}`).toBe(true);
  server = await startCoordinationServer({ port: 0 });
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-package-home-'));
  fs.mkdirSync(path.join(home, 'run'), { mode: 0o700 });
  fs.mkdirSync(path.join(home, 'Documents/Notes/sub'), { recursive: true });
  fs.writeFileSync(path.join(home, 'Documents/Notes/a.txt'), 'first note\n');
  fs.writeFileSync(path.join(home, 'Documents/Notes/sub/b.txt'), 'second note\n');
  for (const p of [home, ...walk(home).map((rel) => path.join(home, rel))]) fs.chownSync(p, uid, gid);
  fs.chmodSync(home, 0o700);
});

afterAll(async () => {
  await server?.close();
  if (home) fs.rmSync(home, { recursive: true, force: true });
});

describe('the installed package', () => {
  it('runs as an ordinary user with the sandbox on, finds its page, fonts, frames and file commands, and exits cleanly', async () => {
    const before = ownedInTemp();
    const app = await startInstalled(await freePort());
    try {
      const page = await app.page(60_000);
      expect(await page.evaluate('location.href')).toBe('nuvok://localhost/index.html');
      await page.evaluate(
        `localStorage.setItem('nuvok.serverUrl', ${JSON.stringify(server.url)}); localStorage.setItem('nuvok.lang', 'en'); window.__before = true; location.reload(); true`,
      );
      await page.waitFor(`!window.__before && document.readyState === 'complete' && !!document.querySelector('.nv-main-screen')`, 30_000);

      // The program runs as the user; its renderers sit in a sandbox of their own.
      const [browser] = processesOf(program);
      expect(browser).toBeDefined();
      expect(realUid(browser)).not.toBe(0);
      // Renderers are forked from the sandboxed zygote and keep its command line.
      const helpers = processesOf(fs.realpathSync('/usr/lib/qt6/libexec/QtWebEngineProcess'));
      for (const pid of helpers) expect(cmdline(pid)).not.toContain('--no-sandbox');
      const userNamespace = (pid: number) => fs.readlinkSync(`/proc/${pid}/ns/user`);
      const sandboxed = helpers.filter((pid) => userNamespace(pid) !== userNamespace(browser));
      expect(sandboxed.length).toBeGreaterThan(1);
      expect(app.stderr).not.toContain('sandbox is turned off');

      // The page's own typeface, shipped inside the program.
      expect(
        await page.evaluate(`document.fonts.ready.then(() => [...document.fonts].some((f) => f.family.replace(/"/g, '') === 'Inter' && f.status === 'loaded'))`),
      ).toBe(true);

      // File commands on a folder in the user's home.
      const notes = path.join(home, 'Documents/Notes');
      const listed = (await page.evaluate(
        `window.__NUVOK_HOST__.invoke('get_files', { folderPath: ${JSON.stringify(notes)} })`,
      )) as Array<{ id: string; size: number; hash: string }>;
      expect(listed.map((f) => f.id).sort()).toEqual(['a.txt', 'sub/b.txt']);
      expect(listed.find((f) => f.id === 'a.txt')).toMatchObject({
        size: 11,
        hash: createHash('sha256').update('first note\n').digest('hex'),
      });

      // The window in both languages, before the screenshot commands hide it.
      for (const lang of ['en', 'ar'] as const) {
        await page.evaluate(`localStorage.setItem('nuvok.lang', '${lang}'); window.__before = true; location.reload(); true`);
        await page.waitFor(`!window.__before && document.readyState === 'complete' && !!document.querySelector('.nv-main-screen')`, 30_000);
        await new Promise((r) => setTimeout(r, 450));
        saveScreenshot(`installed-package-${lang}`, await page.screenshot());
      }

      // A screenshot of the user's screen, and the frame endpoint of the screen stream.
      const shot = (await page.evaluate(`window.__NUVOK_HOST__.invoke('capture_screen')`)) as string;
      const png = Buffer.from(shot.replace(/^data:image\/png;base64,/, ''), 'base64');
      expect(png.subarray(1, 4).toString()).toBe('PNG');
      expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([1280, 800]);
      await page.evaluate(`window.__NUVOK_HOST__.invoke('restore_pre_screenshot_window')`);
      await page.evaluate(`window.__NUVOK_HOST__.invoke('start_screen_stream')`);
      const frame = await page.evaluate(`(async () => {
          for (let i = 0; i < 40; i++) {
            const res = await fetch(window.__NUVOK_HOST__.frameUrl(0), { cache: 'no-store' });
            if (res.status === 200) return [res.status, res.headers.get('content-type'), (await res.arrayBuffer()).byteLength > 0];
            await new Promise((r) => setTimeout(r, 100));
          }
          return 'no frame';
        })()`);
      expect(frame).toEqual([200, 'image/jpeg', true]);
      await page.evaluate(`window.__NUVOK_HOST__.invoke('stop_screen_stream')`);

      // The start-at-login entry and the send-to entries name the installed program.
      await page.evaluate(`window.__NUVOK_HOST__.invoke('set_run_on_startup', { enabled: true })`);
      const autostart = fs.readFileSync(path.join(home, '.config/autostart/app.nuvok.desktop.desktop'), 'utf8');
      expect(autostart).toMatch(new RegExp(`^Exec="?${program.replace(/[.]/g, '\\.')}"? --hidden$`, 'm'));
      await page.evaluate(
        `window.__NUVOK_HOST__.invoke('register_context_menu', { devices: [{ id: 'laptop', name: 'Laptop', folders: [{ id: 7, label: 'Notes', local_path: ${JSON.stringify(notes)} }] }] })`,
      );
      const script = fs.readFileSync(path.join(home, '.local/share/nautilus/scripts/Nu-Vok/Laptop'), 'utf8');
      expect(script).toContain(`exec '${program}' --send 7 "$@"`);

    } finally {
      // As the session does at logout: the program is asked to end.
      for (const pid of processesOf(program)) process.kill(pid, 'SIGTERM');
      await Promise.race([app.exited, new Promise((r) => setTimeout(r, 15_000))]);
    }
    expect(await app.exited).toBe(0);

    // It wrote into the user's own XDG folders only (the engine keeps its preferences
    // and shader cache there too, under names of its own).
    const written = walk(home).filter((rel) => !rel.startsWith('Documents/'));
    const xdg = /^(run|\.config|\.local\/share|\.cache)\//;
    expect(written.filter((rel) => rel !== '.local/' && !xdg.test(rel))).toEqual([]);
    expect(written.some((rel) => rel.startsWith('.local/share/app.nuvok.desktop/'))).toBe(true);
    // The X server's lock goes a moment after the program.
    await until(() => ownedInTemp().length === before.length, 5000, 'the X server to leave').catch(() => {});
    expect(ownedInTemp()).toEqual(before);
  }, 180_000);
});
