// Two engines over a channel and file service that take time, on fake time:
// a channel with a one-way delay and a wire speed (frames leave one after
// another, in order), and a host whose file calls take what they take through
// the page bridge, a few at once. Simulated time then shows what round trips
// and serial bridge calls cost, which the zero-latency doubles hide.
import { FakeRelay, FakeRtcNetwork, type FakeChannel } from '../../link/testing/fakeRtc';
import { ID_A, ID_B, makeDevice, type Device } from '../../core/testing/twoDevices';
import type { MemoryFs } from '../../core/testing/memoryFs';
import type { SyncFs } from '../../core/syncFs';
import { FakeClock } from '../../../../shared/testing/fakeClock';

export interface LinkModel {
  oneWayMs: number;
  /** Wire speed in MiB/s; a text frame counts one byte per character. */
  mibPerSecond: number;
}

/** Milliseconds per bridge call as the page sees it; `list` is per file listed. */
export interface HostModel {
  readChunk: number;
  writeChunk: number;
  small: number;
  listBase: number;
  listPerFile: number;
  /** Calls the host runs at once; more wait. */
  workers: number;
}

// Figures measured through the page bridge under load (64 KiB chunk calls;
// `small`: hash, rename, delete, marker read, 4 KiB writes).
export const DESKTOP_LINK: LinkModel = { oneWayMs: 3.5, mibPerSecond: 30 };
export const DESKTOP_HOST: HostModel = { readChunk: 1.2, writeChunk: 2, small: 2, listBase: 5, listPerFile: 0.012, workers: 4 };

export interface SlowWorld {
  clock: FakeClock;
  net: FakeRtcNetwork;
  a: Device;
  b: Device;
  connect(): void;
  /** Bridge calls made on each side, by operation. */
  calls: { a: Map<string, number>; b: Map<string, number> };
}

const TIMED_OPS = ['getFiles', 'readFileChunk', 'writeFileChunk', 'deleteFile', 'hashFile', 'renameFile', 'readFileChunkBytes', 'writeFileChunkBytes'];
const PASSED_OPS = ['watchFolder', 'unwatchFolder', 'onFolderChange'];
const CHUNK_OPS = new Set(['readFileChunk', 'readFileChunkBytes']);
const WRITE_OPS = new Set(['writeFileChunk', 'writeFileChunkBytes']);

function slowHost(clock: FakeClock, model: HostModel, calls: Map<string, number>, strip: string[], byteChunks: boolean) {
  let busy = 0;
  const waiting: Array<() => void> = [];
  const run = async <T>(ms: number, call: () => Promise<T>): Promise<T> => {
    if (busy >= model.workers) await new Promise<void>((r) => waiting.push(r));
    busy++;
    try {
      await new Promise<void>((r) => clock.setTimeout(r, Math.ceil(ms)));
      return await call();
    } finally {
      busy--;
      waiting.shift()?.();
    }
  };
  return (fs: MemoryFs): SyncFs => {
    if (byteChunks) fs.enableByteChunks();
    const out: Record<string, unknown> = {};
    for (const name of [...TIMED_OPS, ...PASSED_OPS]) {
      const f = (fs as unknown as Record<string, unknown>)[name];
      if (typeof f !== 'function' || strip.includes(name)) continue;
      if (PASSED_OPS.includes(name)) {
        out[name] = f;
        continue;
      }
      out[name] = (...args: unknown[]) => {
        calls.set(name, (calls.get(name) ?? 0) + 1);
        const req = args[0] as { size?: number; folderPath?: string } | string;
        let ms = model.small;
        if (name === 'getFiles') ms = model.listBase + model.listPerFile * (fs.folders.get(req as string)?.size ?? 0);
        else if (CHUNK_OPS.has(name) && typeof req === 'object' && (req.size ?? 0) > 4096) ms = model.readChunk;
        else if (WRITE_OPS.has(name)) ms = model.writeChunk;
        return run(ms, () => (f as (...a: unknown[]) => Promise<unknown>)(...args));
      };
    }
    return out as SyncFs;
  };
}

/** Frames of one direction leave one after another at the wire speed and arrive in order. */
function slowLink(clock: FakeClock, net: FakeRtcNetwork, model: LinkModel): void {
  const freeAt = new WeakMap<FakeChannel, number>();
  const bytesPerMs = (model.mibPerSecond * 1_048_576) / 1000;
  const lastAt = new WeakMap<FakeChannel, number>();
  net.timer = (fn, ms) => void clock.setTimeout(fn, ms);
  net.route = (data, from) => {
    const now = clock.now();
    const size = typeof data === 'string' ? data.length : data.byteLength;
    const leaves = Math.max(now, freeAt.get(from) ?? 0) + size / bytesPerMs;
    freeAt.set(from, leaves);
    const at = Math.max(Math.ceil(leaves + model.oneWayMs), lastAt.get(from) ?? 0);
    lastAt.set(from, at);
    return [Math.max(1, at - now)];
  };
}

export function makeSlowWorld(link: LinkModel = DESKTOP_LINK, host: HostModel = DESKTOP_HOST, opts: { strip?: string[]; byteChunks?: boolean } = {}): SlowWorld {
  const clock = new FakeClock();
  const net = new FakeRtcNetwork();
  const relay = new FakeRelay();
  const w = { clock, net, relay };
  const calls = { a: new Map<string, number>(), b: new Map<string, number>() };
  const strip = opts.strip ?? [];
  const a = makeDevice(w, ID_A, ID_B, '/home/a/Shared', Math.random, slowHost(clock, host, calls.a, strip, opts.byteChunks ?? true));
  const b = makeDevice(w, ID_B, ID_A, '/home/b/Shared', Math.random, slowHost(clock, host, calls.b, strip, opts.byteChunks ?? true), 3);
  for (const d of [a, b]) {
    d.fs.recordCalls = false;
    d.fs.folderEvents = true;
  }
  slowLink(clock, net, link);
  return {
    clock,
    net,
    a,
    b,
    calls,
    connect() {
      a.engine.connectPeer(ID_B);
      b.engine.connectPeer(ID_A);
    },
  };
}
