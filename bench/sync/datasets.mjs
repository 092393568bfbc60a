// The trees both programs sync, made once per run, and the on-disk check that a
// receiving folder holds them whole.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const MiB = 1024 * 1024;

/** One file of `mib` MiB of random bytes at `dir/big.bin`. */
export function makeBigFile(dir, mib) {
  fs.mkdirSync(dir, { recursive: true });
  const fd = fs.openSync(path.join(dir, 'big.bin'), 'w');
  const block = Buffer.alloc(16 * MiB);
  for (let left = mib * MiB; left > 0; left -= block.length) {
    crypto.randomFillSync(block);
    fs.writeSync(fd, block, 0, Math.min(block.length, left));
  }
  fs.closeSync(fd);
  return { 'big.bin': mib * MiB };
}

/** `count` files of 4 KiB of random bytes, a hundred to a folder, under `dir/many`. */
export function makeSmallFiles(dir, count) {
  const sizes = {};
  const block = Buffer.alloc(4096);
  for (let i = 0; i < count; i++) {
    const rel = `many/d${String(i % 100).padStart(2, '0')}/f${String(i).padStart(5, '0')}.bin`;
    fs.mkdirSync(path.join(dir, path.dirname(rel)), { recursive: true });
    crypto.randomFillSync(block);
    fs.writeFileSync(path.join(dir, rel), block);
    sizes[rel] = block.length;
  }
  return sizes;
}

function linkTree(from, to) {
  if (fs.statSync(from).isDirectory()) {
    fs.mkdirSync(to);
    for (const name of fs.readdirSync(from)) linkTree(path.join(from, name), path.join(to, name));
  } else {
    fs.linkSync(from, to);
  }
}

/**
 * Prepares a hard-linked copy of `src/<top>` and returns the step that moves it
 * into `folder` with one rename, so the change lands at once without copying
 * bytes and each program gets its own directory entries.
 */
export function linkInto(src, top, folder, staging) {
  const copy = path.join(staging, `${top}-${process.hrtime.bigint()}`);
  fs.mkdirSync(staging, { recursive: true });
  linkTree(path.join(src, top), copy);
  return () => fs.renameSync(copy, path.join(folder, top));
}

/** True when every expected file sits in `folder` under its final name with its size. */
export function holdsAll(folder, sizes) {
  for (const [rel, size] of Object.entries(sizes)) {
    try {
      if (fs.statSync(path.join(folder, rel)).size !== size) return false;
    } catch {
      return false;
    }
  }
  return true;
}

function digest(file) {
  return crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
}

/** Names of expected files whose bytes in `folder` differ from the source. */
export function differing(src, folder, sizes) {
  return Object.keys(sizes).filter((rel) => digest(path.join(src, rel)) !== digest(path.join(folder, rel)));
}
