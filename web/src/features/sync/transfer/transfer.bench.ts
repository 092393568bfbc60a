// Transfers over a channel and a host that take time (fake time): what round
// trips, bridge calls and rescans cost a download, which the in-memory engine
// benchmark cannot show. Prints simulated time (the model's channel and host
// delays) and the engine's own CPU time for each case.
import { bench, describe } from 'vitest';
import { CAP_BINARY_CHUNKS, LOCAL_CAPS } from '../link/messages';
import { DESKTOP_HOST, makeSlowWorld, type SlowWorld } from './testing/slowWorld';

// Knobs for comparing one change at a time: TEXT_FRAMES=1 leaves binary
// chunks out of the hello; BYTE_CHUNKS=0 gives the hosts no byte path.
if (process.env.TEXT_FRAMES === '1') LOCAL_CAPS.splice(LOCAL_CAPS.indexOf(CAP_BINARY_CHUNKS), 1);
const byteChunks = process.env.BYTE_CHUNKS !== '0';
// HOST_WORKERS: bridge calls the host runs at once.
// WINDOW and SLOTS override the requests per file and the files per folder.
const limits = { chunksInFlight: Number(process.env.WINDOW) || undefined, slotsPerFolder: Number(process.env.SLOTS) || undefined };

const STEP_MS = 5;

async function until(w: SlowWorld, done: () => boolean, budgetMs: number): Promise<{ simMs: number; cpuMs: number }> {
  const startSim = w.clock.now();
  const startCpu = performance.now();
  for (let spent = 0; spent < budgetMs && !done(); spent += STEP_MS) await w.clock.advance(STEP_MS);
  if (!done()) throw new Error('did not finish');
  return { simMs: w.clock.now() - startSim, cpuMs: performance.now() - startCpu };
}

const once = { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 };
const calls = (m: Map<string, number>) => [...m].map(([k, v]) => `${k} ${v}`).join(', ');

/** Both sides bound and connected, A holding the files; settles the link first. */
async function ready(fill: (w: SlowWorld) => void): Promise<SlowWorld> {
  const workers = Number(process.env.HOST_WORKERS) || DESKTOP_HOST.workers;
  const w = makeSlowWorld(undefined, { ...DESKTOP_HOST, workers }, { byteChunks });
  fill(w);
  for (const d of [w.a, w.b]) Object.assign((d.engine.transfers as unknown as { ctx: object }).ctx, limits);
  w.a.bind();
  w.b.bind();
  return w;
}

describe('transfers over a channel and host that take time', () => {
  bench(
    'one 64 MiB file',
    async () => {
      const size = 64 * 1024 * 1024;
      const w = await ready((w) => {
        const big = new Uint8Array(size);
        for (let i = 0; i < big.length; i += 4096) big[i] = i & 0xff;
        w.a.fs.put(w.a.path, 'big.bin', big);
      });
      w.connect();
      const t = await until(w, () => w.b.fs.has(w.b.path, 'big.bin') && w.b.engine.transfers.active.size === 0, 600_000);
      console.log(`[bench] 64 MiB: ${(t.simMs / 1000).toFixed(2)} s simulated, ${(64 / (t.simMs / 1000)).toFixed(1)} MiB/s; CPU ${(t.cpuMs / 1000).toFixed(2)} s; B calls: ${calls(w.calls.b)}`);
    },
    once,
  );

  for (const count of [2_000, 10_000]) {
    bench(
      `${count.toLocaleString('en')} files of 4 KiB in 100 folders`,
      async () => {
        const body = 'x'.repeat(4096 - 12);
        const w = await ready((w) => {
          for (let i = 0; i < count; i++) w.a.fs.put(w.a.path, `d${i % 100}/f${String(i).padStart(6, '0')}.txt`, String(i).padStart(12, '0') + body);
        });
        w.connect();
        const files = () => w.b.fs.folders.get(w.b.path)?.size ?? 0;
        const t = await until(w, () => files() >= count + 2 && w.b.engine.transfers.active.size === 0, 600_000);
        console.log(`[bench] ${count} x 4 KiB: ${(t.simMs / 1000).toFixed(2)} s simulated, ${Math.round(count / (t.simMs / 1000))} files/s; CPU ${(t.cpuMs / 1000).toFixed(2)} s; B calls: ${calls(w.calls.b)}`);
      },
      once,
    );
  }
});
