import { describe, expect, it } from 'vitest';
import { makeWorld, type World } from '../core/testing/twoDevices';
import { SLOTS_PER_FOLDER } from './transferManager';

const fileName = (i: number) => `d${i % 20}/sub/f${String(i).padStart(4, '0')}.txt`;

/** A holds `count` small files in 20 folders that B does not have yet. */
function world(count: number, opts: { folderEvents: boolean }): World {
  const w = makeWorld(() => 0.5);
  w.b.fs.folderEvents = opts.folderEvents;
  for (let i = 0; i < count; i++) w.a.fs.put(w.a.path, fileName(i), `file ${i}`);
  w.a.bind();
  w.b.bind();
  return w;
}

describe('many downloads at once', () => {
  it('keeps every file that is committed while a scan of the folder is under way', async () => {
    const count = 600;
    const w = world(count, { folderEvents: false });
    // Listings take 300 ms; B is asked to look at its folder every 100 ms while the files arrive.
    w.b.fs.sleep = (ms) => new Promise((r) => w.clock.setTimeout(r, ms));
    w.b.fs.latency = (op) => (op === 'getFiles' ? 300 : 1);
    let peak = 0;
    const active = w.b.engine.transfers.active;
    const add = active.add.bind(active);
    active.add = (k) => {
      add(k);
      peak = Math.max(peak, active.size);
      return active;
    };
    w.connect();
    for (let t = 0; t < 60_000 && (w.b.fs.userFiles(w.b.path)[fileName(count - 1)] === undefined || active.size > 0); t += 100) {
      void w.b.engine.notifyFolderChanged(w.b.path);
      await w.clock.advance(100);
    }
    expect(peak).toBe(SLOTS_PER_FOLDER);
    expect(await w.settle(60_000)).toBe(true);
    expect(Object.keys(w.a.fs.userFiles(w.a.path))).toHaveLength(count);
    expect(Object.keys(w.b.fs.userFiles(w.b.path))).toHaveLength(count);
    const tombstones = [...w.b.engine.store.load(w.b.path).values()].filter((e) => e.deleted);
    expect(tombstones).toEqual([]);
  }, 60_000);

  it('takes the folders its downloads make as its own change: no extra listing for them', async () => {
    const listings = async (folderEvents: boolean) => {
      const w = world(200, { folderEvents });
      w.connect();
      expect(await w.settle(60_000)).toBe(true);
      return w.b.fs.count('getFiles');
    };
    const quiet = await listings(false);
    // 40 new folders, each raising its event as the first file arrives.
    expect(await listings(true)).toBe(quiet);
  }, 60_000);

  it('announces a folder whose manifest is costly less often while downloads keep finishing', async () => {
    const w = world(1500, { folderEvents: false });
    // Each file takes B one to seven seconds, so files finish all the time for many seconds.
    w.b.fs.sleep = (ms) => new Promise((r) => w.clock.setTimeout(r, ms));
    let writes = 0;
    w.b.fs.latency = (op) => (op === 'writeFileChunk' ? 1_000 + ((writes++ * 37) % 61) * 100 : 1);
    const links = w.b.engine.links;
    const send = links.sendManifest.bind(links);
    const busyAt: number[] = [];
    let busyFrom = Infinity;
    let busyTo = 0;
    links.sendManifest = (peerId, folderId, manifest) => {
      if (w.b.engine.transfers.active.size > 0) busyAt.push(w.clock.now());
      // Building and sending this folder's manifest takes a fifth of a second.
      w.clock.current += 200;
      return send(peerId, folderId, manifest);
    };
    w.connect();
    while (w.b.engine.transfers.active.size === 0) await w.clock.advance(10);
    busyFrom = w.clock.now();
    while (w.b.engine.transfers.active.size > 0) {
      await w.clock.advance(10);
      busyTo = w.clock.now();
    }
    expect(await w.settle(300_000)).toBe(true);
    expect(Object.keys(w.b.fs.userFiles(w.b.path))).toHaveLength(1500);
    // At most a fiftieth of the time goes to announcing (200 ms each, ten seconds apart),
    // besides the manifest sent as the link opened.
    expect(busyTo - busyFrom).toBeGreaterThan(20_000);
    expect(busyAt.length).toBeLessThanOrEqual(2 + (busyTo - busyFrom) / 10_000);
    expect(busyAt.length).toBeGreaterThan(2);
  }, 60_000);
});
