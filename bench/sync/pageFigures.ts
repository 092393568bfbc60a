// Node side of the page probes: the raw data-channel ceiling between the two
// programs and the page bridge's chunk figures, printed as they are taken.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundlePage } from '../../tests/e2e/harness/bundle';
import type { NuvokSide } from './nuvokPair';

const here = path.dirname(fileURLToPath(import.meta.url));
const CHUNK = 64 * 1024;

export const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

let injected: Promise<string> | undefined;
async function withProbes(side: NuvokSide) {
  injected ??= bundlePage(path.join(here, 'pageProbes.ts'), 'iife');
  const code = await injected;
  if (!(await side.call('Boolean(window.__probes)'))) await side.call(`${code};true`);
  return (expression: string) => side.call(`window.__probes.${expression}`);
}

async function must<T>(value: Promise<unknown>): Promise<T> {
  const v = (await value) as { thrown?: unknown } | T;
  if (v && typeof v === 'object' && 'thrown' in v) throw new Error(`page probe failed: ${JSON.stringify(v.thrown)}`);
  return v as T;
}

/** MiB/s of `runs` streams of `mib` MiB, 64 KiB binary messages from a to b on one connection. */
export async function channelCeiling(pair: { a: NuvokSide; b: NuvokSide }, mib: number, runs: number) {
  const a = await withProbes(pair.a);
  const b = await withProbes(pair.b);
  const offer = await must<string>(a('offer()'));
  const answer = await must<string>(b(`answer(${JSON.stringify(offer)})`));
  await must(a(`accept(${JSON.stringify(answer)})`));
  const rates: number[] = [];
  for (let i = 0; i < runs; i++) {
    await must(b(`expect(${mib * 2 ** 20})`));
    // Flow-control marks "low,high" in bytes, to try others (1 and 4 MiB by default).
    const water = process.env.NUVOK_BENCH_CEILING_WATER ? `, ${process.env.NUVOK_BENCH_CEILING_WATER}` : '';
    rates.push(await must<number>(a(`stream(${mib * 2 ** 20}${water})`)));
  }
  await a('closeChannel()');
  await b('closeChannel()');
  const sorted = [...rates].sort((x, y) => x - y);
  console.log(`[bench] raw binary data channel between the two programs, ${mib} MiB in 64 KiB messages, ` +
    `one connection: median ${median(rates).toFixed(1)} MiB/s (${sorted.map((r) => r.toFixed(1)).join(', ')})`);
  return rates;
}

interface Figure {
  msPerChunk: number;
  mibPerSecond: number;
}

/** Command round trip and 64 KiB chunk reads and writes through the page bridge of `side`. */
export async function bridgeFigures(side: NuvokSide, chunks = 1024) {
  const probe = await withProbes(side);
  // Outside the sync folder, so the copies are not synced.
  const folder = path.join(path.dirname(side.folder), 'bridge-bench');
  fs.mkdirSync(folder, { recursive: true });
  const source = Buffer.alloc(chunks * CHUNK);
  for (let i = 0; i < source.length; i += 4) source.writeUInt32LE((i * 2654435761) >>> 0, i);
  fs.writeFileSync(path.join(folder, 'source.bin'), source);

  const trip = await must<{ median: number; p99: number }>(probe('roundTrip(5000)'));
  console.log(`[bench] page bridge: command round trip (is_run_on_startup, 5000 calls) ` +
    `median ${trip.median.toFixed(3)} ms, p99 ${trip.p99.toFixed(3)} ms`);
  const figures = await must<Record<string, Record<string, Figure>>>(
    probe(`chunkFigures(${JSON.stringify(folder)}, 'source.bin', ${chunks})`),
  );
  for (const [way, f] of Object.entries(figures)) {
    const one = (x: Figure) => `${x.msPerChunk.toFixed(2)} ms each (${x.mibPerSecond.toFixed(0)} MiB/s)`;
    console.log(`[bench] page bridge, 64 KiB chunks, ${way === 'bytes' ? 'byte path (loopback WebSocket)' : 'Base64 commands'}: ` +
      `read one at a time ${one(f['read 1'])}, 16 in flight ${f['read 16'].mibPerSecond.toFixed(0)} MiB/s; ` +
      `write one at a time ${one(f['write 1'])}, 16 in flight ${f['write 16'].mibPerSecond.toFixed(0)} MiB/s`);
  }
  for (const way of Object.keys(figures)) {
    for (const n of [1, 16]) {
      const copy = fs.readFileSync(path.join(folder, `copy-${way}-${n}.bin`));
      if (copy.length !== source.length) throw new Error(`bridge copy ${way} ${n}: ${copy.length} bytes`);
    }
  }
  fs.rmSync(folder, { recursive: true, force: true });
  return figures;
}
