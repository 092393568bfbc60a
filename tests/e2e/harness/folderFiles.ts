// What a person sees in a synced folder: its user files, without the sync's own
// state, marker, trash and partial files.
import fs from 'node:fs';
import path from 'node:path';

const isOurs = (name: string) => name.startsWith('.nuvok') || name === 'Nu-Vok (do not delete).txt' || name.endsWith('.nuvok-part');

/** Relative path -> what `read` makes of each user file of the folder, sorted by path. */
export function userFiles<T>(folder: string, read: (file: string) => T): Record<string, T> {
  const out: Record<string, T> = {};
  const walk = (dir: string, prefix: string) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      if (isOurs(e.name)) continue;
      const rel = prefix ? `${prefix}/${e.name}` : e.name;
      if (e.isDirectory()) walk(path.join(dir, e.name), rel);
      else if (e.isFile()) out[rel] = read(path.join(dir, e.name));
    }
  };
  walk(folder, '');
  return Object.fromEntries(Object.entries(out).sort(([a], [b]) => (a < b ? -1 : 1)));
}

/** Every user file of a folder with its text. */
export const userTexts = (folder: string) => userFiles(folder, (file) => fs.readFileSync(file, 'utf8'));
