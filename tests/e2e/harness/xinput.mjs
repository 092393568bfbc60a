// Drives other X clients for a test through XTest (xdotool): answers the
// program's folder picker and drags files from the stand-in file manager.
import { execFile, spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { sleep, until } from './processes.mjs';

const run = promisify(execFile);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const dragSourcePath = path.join(process.env.NUVOK_BUILD ?? path.join(root, 'build'), 'tests/e2e/drag-source/nuvok_drag_source');

export async function xdotool(...args) {
  const { stdout } = await run('xdotool', args.map(String));
  return stdout.trim();
}

/** Visible top-level windows of a process, newest last. */
export async function windowsOf(pid) {
  const out = await xdotool('search', '--onlyvisible', '--pid', pid).catch(() => '');
  return out ? out.split('\n').map(Number) : [];
}

export async function geometryOf(windowId) {
  const out = await xdotool('getwindowgeometry', '--shell', windowId);
  const v = Object.fromEntries(out.split('\n').map((l) => l.split('=')));
  return { x: Number(v.X), y: Number(v.Y), width: Number(v.WIDTH), height: Number(v.HEIGHT) };
}

/** The program's main window: its largest visible window. */
export async function mainWindowOf(pid) {
  const ids = await until(async () => {
    const list = await windowsOf(pid);
    return list.length > 0 ? list : null;
  }, 20_000, 'a window of the program');
  let best = null;
  for (const id of ids) {
    const g = await geometryOf(id);
    if (!best || g.width * g.height > best.g.width * best.g.height) best = { id, g };
  }
  return best;
}

/** Waits for the folder picker of the program and chooses `folder` in it. */
export async function answerFolderPicker(pid, mainId, folder) {
  // The dialog may be mapped more than once while it settles: type into the
  // newest window that is not the main one, again if it went away meanwhile.
  await until(async () => {
    const dialog = (await windowsOf(pid)).filter((id) => id !== mainId).at(-1);
    if (!dialog) return false;
    await sleep(400);
    try {
      await xdotool('windowfocus', '--sync', dialog);
      await xdotool('key', '--clearmodifiers', 'ctrl+a');
      await xdotool('type', '--delay', 5, folder);
      await sleep(200);
      await xdotool('key', 'Return');
    } catch {
      return false;
    }
    await until(async () => !(await windowsOf(pid)).includes(dialog), 5_000, 'the picker to close');
    return true;
  }, 30_000, 'the folder picker');
}

/**
 * Drags `files` from the stand-in file manager to a point of the screen and drops them.
 * `onto` is the window meant to take the drop: with no window manager, another
 * program that showed itself since (a notice of sync activity does) may cover
 * it, so it is raised first and the drag source mapped above it.
 */
export async function dragFilesTo(files, to, onto) {
  if (onto !== undefined) await xdotool('windowraise', onto);
  const source = spawn(dragSourcePath, files, { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  source.stdout.on('data', (d) => (out += d.toString()));
  await until(() => out.includes('ready'), 10_000, 'the drag source');
  await sleep(300);
  await xdotool('mousemove', '--sync', 60, 60);
  await xdotool('mousedown', 1);
  const steps = 12;
  for (let i = 1; i <= steps; i++) {
    await xdotool('mousemove', Math.round(60 + ((to.x - 60) * i) / steps), Math.round(60 + ((to.y - 60) * i) / steps));
    await sleep(60);
  }
  await xdotool('mousemove', to.x + 1, to.y + 1);
  await sleep(300);
  await xdotool('mouseup', 1);
  await until(() => out.includes('dropped'), 10_000, 'the drop to end');
  source.kill();
  return out;
}
