// A system tray on a test's own X display, so the program docks its tray icon
// there and a test clicks it with the real pointer (XTest), as a user does.
import { execFile, execFileSync, spawn, type ChildProcess } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { rgbPng } from '../fixtures/pngFile';
import { outputLines, until } from './processes.mjs';

const fixtures = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../fixtures');
const run = promisify(execFile);
/** The screen's corner with the tray, room enough for the icon's tooltip and menu. */
const GRAB_WIDTH = 480;
const GRAB_HEIGHT = 160;

export interface TrayHost {
  proc: ChildProcess;
  /** Clicks the icon docked last (the program's) with the left button. */
  clickIcon(): Promise<void>;
  /** What the tray and the pointer look like now, for a failure's message. */
  describe(): Promise<string>;
  /** Clicks the icon until `shown` holds, as a user clicks again when a click did nothing; each miss is told. */
  clickUntil(shown: () => Promise<boolean>): Promise<void>;
  /**
   * Opens the icon's menu with the right button and chooses its item at `position` (1 the first
   * shown) with the keyboard, until `done` holds, as a user tries again when a menu did not open.
   */
  chooseFromMenu(position: number, done: () => Promise<boolean>, opened?: () => Promise<void>): Promise<void>;
  /** Rests the pointer on the icon, where its tooltip shows. */
  hoverIcon(): Promise<void>;
  /** A PNG of the screen's part at the tray, where its tooltip and menu open. */
  grab(): Promise<Buffer>;
}

/** Builds the tray into `workDir` and starts it on `display`; answers once it owns the tray. */
export async function startTrayHost(workDir: string, display: string): Promise<TrayHost> {
  const binary = path.join(workDir, 'x11trayhost');
  execFileSync('cc', ['-O1', '-o', binary, path.join(fixtures, 'x11TrayHost.c'), '-lX11']);
  const grabber = path.join(workDir, 'x11grab');
  execFileSync('cc', ['-O1', '-o', grabber, path.join(fixtures, 'x11Grab.c'), '-lX11']);
  const env = { ...process.env, DISPLAY: display };
  const proc = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = outputLines(proc);
  await until(() => lines.some((l) => l.startsWith('ready ')), 10_000, 'the tray');
  const trayWindow = lines.find((l) => l.startsWith('ready '))!.split(' ')[1];
  const xdotool = (...args: Array<string | number>) => run('xdotool', args.map(String), { env });
  const pointAtIcon = async () => {
    const docked = await until(() => lines.filter((l) => l.startsWith('docked ')).at(-1), 20_000, 'an icon in the tray');
    const [, , x, y, size] = docked.split(' ').map(Number);
    // Windows mapped since (the screen a test shows) may cover the tray: it comes to the top first.
    await xdotool('windowraise', trayWindow);
    await xdotool('mousemove', '--sync', x + size / 2, y + size / 2);
  };
  const host: TrayHost = {
    proc,
    async clickIcon() {
      await pointAtIcon();
      await xdotool('click', 1);
    },
    async describe() {
      const pointer = await xdotool('getmouselocation', '--shell').then((r) => r.stdout.replace(/\n/g, ' '), (e) => String(e));
      return `tray: ${JSON.stringify(lines)}; pointer: ${pointer}`;
    },
    async clickUntil(shown) {
      for (let tries = 1; ; tries++) {
        await host.clickIcon();
        if (await shown()) return;
        const seen = await host.describe();
        if (tries === 3) throw new Error(`three clicks on the tray icon did nothing: ${seen}`);
        console.log(`tray click ${tries} did nothing: ${seen}`);
      }
    },
    async chooseFromMenu(position, done, opened) {
      for (let tries = 1; ; tries++) {
        await pointAtIcon();
        await xdotool('click', 3);
        // The menu takes the keyboard once it is up.
        await new Promise((r) => setTimeout(r, 700));
        await opened?.();
        for (let i = 0; i < position; i++) await xdotool('key', 'Down');
        await xdotool('key', 'Return');
        if (await done()) return;
        const seen = await host.describe();
        if (tries === 3) throw new Error(`three tries at the tray menu did nothing: ${seen}`);
        console.log(`tray menu ${tries} did nothing: ${seen}`);
        await xdotool('key', 'Escape');
      }
    },
    hoverIcon: pointAtIcon,
    async grab() {
      const { stdout } = await run(grabber, ['0', '0', String(GRAB_WIDTH), String(GRAB_HEIGHT)], { env, encoding: 'buffer', maxBuffer: 8 << 20 });
      return rgbPng(GRAB_WIDTH, GRAB_HEIGHT, stdout as Buffer);
    },
  };
  return host;
}
