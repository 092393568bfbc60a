// Cost of the engine itself on the page's one thread: two engines over an
// in-memory channel and file service, so the figures leave out disk and
// network and show what scans, manifests and transfer bookkeeping take.
// The in-memory host hashes natively, as the real one does.
import { bench, describe } from 'vitest';
import { FakeChannel } from '../link/testing/fakeRtc';
import { makeWorld, type World } from './testing/twoDevices';

// The channel double keeps every frame for tests to inspect; over a 256 MiB
// transfer that log alone costs more than the engine, so it is not kept here.
const sendFrame = FakeChannel.prototype.send;
FakeChannel.prototype.send = function (this: FakeChannel, data: string): void {
  sendFrame.call(this, data);
  this.sent.length = 0;
};

async function syncedWhen(w: World, done: () => boolean): Promise<number> {
  const started = performance.now();
  for (let i = 0; i < 100_000 && !done(); i++) await w.clock.advance(100);
  if (!done()) throw new Error('did not finish');
  return performance.now() - started;
}

function quietWorld(): World {
  const w = makeWorld();
  w.a.fs.recordCalls = false;
  w.b.fs.recordCalls = false;
  return w;
}

const once = { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 };

const smallFile = (i: number) => `d${i % 100}/f${String(i).padStart(6, '0')}.txt`;
const smallBody = 'x'.repeat(4096 - 12);

/** Two devices with `count` files of 4 KiB on A, bound and connected. */
function smallFilesWorld(count: number): World {
  const w = quietWorld();
  for (let i = 0; i < count; i++) w.a.fs.put(w.a.path, smallFile(i), String(i).padStart(12, '0') + smallBody);
  w.a.bind();
  w.b.bind();
  w.connect();
  return w;
}

/** Time from first change to both sides idle for `count` files of 4 KiB. */
async function manySmallFiles(count: number): Promise<number> {
  const w = smallFilesWorld(count);
  // Every file, the trust marker and the state file.
  const files = () => w.b.fs.folders.get(w.b.path)?.size ?? 0;
  return syncedWhen(w, () => files() >= count + 2 && w.b.engine.transfers.active.size === 0);
}

const smallFileSeconds = new Map<number, number>();

describe('two engines, in memory', () => {
  for (const count of [10_000, 20_000]) {
    bench(
      `${count.toLocaleString('en')} files of 4 KiB, first change to both sides idle`,
      async () => {
        const s = (await manySmallFiles(count)) / 1000;
        smallFileSeconds.set(count, s);
        const base = smallFileSeconds.get(10_000);
        const ratio = count !== 10_000 && base ? `, ${(s / base).toFixed(2)}x the time of 10,000` : '';
        console.log(`[bench] ${count.toLocaleString('en')} x 4 KiB: ${s.toFixed(2)} s of engine time, ${Math.round(count / s)} files/s${ratio}`);
      },
      once,
    );
  }

  bench(
    '10,000 files of 4 KiB changed on one side, first change to both sides idle',
    async () => {
      const count = 10_000;
      const w = smallFilesWorld(count);
      const files = () => w.b.fs.folders.get(w.b.path)?.size ?? 0;
      await syncedWhen(w, () => files() >= count + 2 && w.b.engine.transfers.active.size === 0);
      await w.clock.advance(5_000);
      for (let i = 0; i < count; i++) w.a.fs.put(w.a.path, smallFile(i), 'changed' + String(i).padStart(5, '0') + smallBody);
      // A changed file starts with "c"; the first byte of each is enough.
      const changed = () => {
        for (let i = 0; i < count; i++) if (w.b.fs.bytes(w.b.path, smallFile(i))?.[0] !== 0x63) return false;
        return w.b.engine.transfers.active.size === 0;
      };
      const s = (await syncedWhen(w, changed)) / 1000;
      console.log(`[bench] 10,000 x 4 KiB changed: ${s.toFixed(2)} s of engine time, ${Math.round(count / s)} files/s`);
    },
    once,
  );

  bench(
    'one 256 MiB file',
    async () => {
      const w = quietWorld();
      const big = new Uint8Array(256 * 1024 * 1024);
      for (let i = 0; i < big.length; i += 4096) big[i] = i & 0xff;
      w.a.fs.put(w.a.path, 'big.bin', big);
      w.a.bind();
      w.b.bind();
      w.connect();
      const ms = await syncedWhen(w, () => w.b.fs.has(w.b.path, 'big.bin') && w.b.engine.transfers.active.size === 0);
      console.log(`[bench] 256 MiB: ${(ms / 1000).toFixed(2)} s of engine time, ${(256 / (ms / 1000)).toFixed(0)} MiB/s`);
    },
    once,
  );
});
