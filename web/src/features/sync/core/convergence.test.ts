import { describe, expect, it } from 'vitest';
import { without, type Fault, type FsOp } from './testing/memoryFs';
import { seededRandom as mulberry32 } from './testing/seededRandom';
import { makeWorld, type Device } from './testing/twoDevices';

const NAMES = ['a.txt', 'b.txt', 'docs/c.md', 'docs/deep/d.bin', 'e.txt', 'photos/f.jpg'];
const FAULTS: Partial<Record<FsOp, Fault[]>> = {
  getFiles: ['reject', 'null'],
  readFileChunk: ['reject', 'null'],
  writeFileChunk: ['reject', 'false'],
  hashFile: ['reject', 'null'],
  renameFile: ['reject', 'false'],
  deleteFile: ['reject', 'false'],
};

describe('randomized convergence with failures', () => {
  it.each([
    [1, 'rename'],
    [2, 'rename'],
    [3, 'rename'],
    [4, 'rename'],
    [5, 'no rename on one side'],
    [6, 'no rename on one side'],
    // A listing fails just after a move.
    [172, 'no rename on one side'],
  ])('seed %i (%s): both folders end equal and never hold content nobody wrote', async (seed, host) => {
    const rnd = mulberry32(seed);
    const pick = <T,>(xs: T[]): T => xs[Math.floor(rnd() * xs.length)];
    const w = makeWorld(rnd, host === 'rename' ? undefined : (fs) => without(fs, 'renameFile'));
    const written = new Set<string>();
    let faulty = false;
    for (const d of [w.a, w.b]) {
      d.fs.fault = (op) => {
        if (!faulty || rnd() > 0.04) return undefined;
        const f = FAULTS[op];
        return f ? pick(f) : undefined;
      };
    }
    const check = () => {
      for (const d of [w.a, w.b]) {
        for (const [path, text] of Object.entries(d.fs.userFiles(d.path))) {
          if (!written.has(text)) throw new Error(`seed ${seed}: ${d.id.slice(0, 2)} holds unknown content in ${path}: ${text.slice(0, 40)}`);
        }
      }
    };
    const write = (d: Device, name: string) => {
      const size = pick([0, 5, 70_000, 140_000]);
      const body = `${seed}:${d.id[0]}:${name}:${written.size}:`;
      const text = body + 'x'.repeat(Math.max(0, size - body.length));
      written.add(text);
      // Skewed clocks: file times up to 10 s off in either direction.
      d.fs.put(d.path, name, text, w.clock.now() + Math.floor((rnd() - 0.5) * 20_000));
    };

    for (const name of NAMES.slice(0, 3)) write(w.a, name);
    write(w.b, 'e.txt');
    w.a.bind();
    w.b.bind();
    w.connect();
    await w.clock.advance(2_000);

    for (let step = 0; step < 60; step++) {
      const d = rnd() < 0.5 ? w.a : w.b;
      const r = rnd();
      const existing = Object.keys(d.fs.userFiles(d.path));
      if (r < 0.35) write(d, pick(NAMES));
      else if (r < 0.5 && existing.length > 0) d.fs.remove(d.path, pick(existing));
      else if (r < 0.6 && existing.length > 0) {
        const from = pick(existing);
        const to = pick(NAMES);
        if (from !== to) {
          const text = d.fs.text(d.path, from)!;
          d.fs.remove(d.path, from);
          d.fs.put(d.path, to, text);
        }
      } else if (r < 0.7) w.net.dropAll();
      else if (r < 0.8) faulty = !faulty;
      await w.clock.advance(1 + Math.floor(rnd() * 3_000));
      check();
    }

    faulty = false;
    const converged = await w.settle(400_000);
    check();
    expect(converged, `seed ${seed}: ${JSON.stringify([Object.keys(w.a.fs.userFiles(w.a.path)), Object.keys(w.b.fs.userFiles(w.b.path))])}`).toBe(true);
  }, 60_000);
});
