import { describe, expect, it } from 'vitest';
import { decodeChannelMessages } from '../link/messages';
import type { FakeChannel } from '../link/testing/fakeRtc';
import { RESYNC_INTERVAL_MS } from './changeDetection';
import { STATE_FILE_NAME } from './internalPaths';
import { ID_B, makeWorld, type World } from './testing/twoDevices';

const PLAIN_CAPS = ['v2', 'heartbeat', 'resume'];

/**
 * Counts the messages each side sends by type; `plainB`: B's hello names no
 * extension on its way to A, as a peer of the earliest make would send it.
 */
function watch(w: World, plainB = false) {
  let bEnd: FakeChannel | undefined;
  const sent = { a: new Map<string, number>(), b: new Map<string, number>() };
  w.net.tamper = (data, from) => {
    if (typeof data !== 'string') return data;
    const msgs = decodeChannelMessages(data);
    if (msgs[0]?.type === 'hello' && msgs[0].deviceId === ID_B) bEnd = from;
    const by = from === bEnd ? sent.b : sent.a;
    for (const m of msgs) by.set(m.type, (by.get(m.type) ?? 0) + 1);
    if (plainB && from === bEnd && msgs[0]?.type === 'hello') return JSON.stringify({ ...msgs[0], caps: PLAIN_CAPS });
    return data;
  };
  const count = (side: 'a' | 'b', type: string) => sent[side].get(type) ?? 0;
  const reset = () => {
    sent.a.clear();
    sent.b.clear();
  };
  return { count, reset };
}

async function syncedWorld(files = 40) {
  const w = makeWorld();
  for (let i = 0; i < files; i++) w.a.fs.put(w.a.path, `dir${i % 4}/f${i}.txt`, `file ${i}`);
  w.b.fs.put(w.b.path, 'from-b.txt', 'B');
  const seen = watch(w);
  w.a.bind();
  w.b.bind();
  w.connect();
  expect(await w.settle()).toBe(true);
  // The first resend, within the next minute, also lists the folders afresh.
  await w.clock.advance(10_000);
  return { w, seen };
}

/** Two devices in step, B's hello naming no extension on its way to A. */
async function plainPeerWorld() {
  const w = makeWorld();
  for (let i = 0; i < 40; i++) w.a.fs.put(w.a.path, `f${i}.txt`, `file ${i}`);
  const seen = watch(w, true);
  w.a.bind();
  w.b.bind();
  w.connect();
  expect(await w.settle()).toBe(true);
  return { w, seen };
}

describe('the periodic resend of manifests', () => {
  it('says a manifest the peer already holds as a summary, and nothing at rest needs a manifest again', async () => {
    const { w, seen } = await syncedWorld();
    seen.reset();
    await w.clock.advance(5 * RESYNC_INTERVAL_MS);
    for (const side of ['a', 'b'] as const) {
      expect(seen.count(side, 'manifest')).toBe(0);
      expect(seen.count(side, 'manifest_request')).toBe(0);
      expect(seen.count(side, 'manifest_summary')).toBeGreaterThanOrEqual(5);
    }
    // Still in step: a change made now goes across as before.
    w.b.fs.put(w.b.path, 'later.txt', 'later');
    expect(await w.settle()).toBe(true);
    expect(w.a.fs.text(w.a.path, 'later.txt')).toBe('later');
  });

  it('writes nothing at rest once deletions and renames have gone across: no state file, no index records', async () => {
    const { w } = await syncedWorld();
    // Deletions and a rename on both sides leave tombstones in both manifests.
    for (const d of [w.a, w.b]) d.fs.folderEvents = true;
    w.a.fs.remove(w.a.path, 'dir0/f0.txt');
    w.a.fs.rename(w.a.path, 'dir1/f1.txt', 'dir1/moved.txt');
    w.b.fs.remove(w.b.path, 'dir2/f2.txt');
    w.b.fs.put(w.b.path, 'dir3/new.txt', 'new on B');
    await w.clock.advance(2 * RESYNC_INTERVAL_MS);
    expect(await w.settle()).toBe(true);
    expect(w.b.fs.has(w.b.path, 'dir0/f0.txt')).toBe(false);
    expect(w.a.fs.has(w.a.path, 'dir2/f2.txt')).toBe(false);
    // Let every write the changes called for land.
    await w.clock.advance(2 * RESYNC_INTERVAL_MS);
    const stateWrites = (d: World['a']) => d.fs.calls.filter((c) => String((c.args as { relativePath?: string }).relativePath ?? '').startsWith(STATE_FILE_NAME)).length;
    const before = [w.a, w.b].map((d) => [stateWrites(d), d.records.writes.length]);
    await w.clock.advance(5 * RESYNC_INTERVAL_MS);
    expect([w.a, w.b].map((d) => [stateWrites(d), d.records.writes.length])).toEqual(before);
  });

  it('makes good a manifest lost on the way: the summary does not match, the peer asks, the list goes', async () => {
    const { w, seen } = await syncedWorld();
    // Every manifest that tells of the new file is lost until the next resend.
    let losing = true;
    w.net.lose = (data) => losing && data.startsWith('{"type":"manifest"') && data.includes('news.txt');
    w.a.fs.put(w.a.path, 'news.txt', 'fresh');
    await w.a.engine.notifyFolderChanged(w.a.path);
    await w.clock.advance(5_000);
    expect(w.b.fs.has(w.b.path, 'news.txt')).toBe(false);
    losing = false;
    seen.reset();
    await w.clock.advance(RESYNC_INTERVAL_MS);
    expect(await w.settle(10_000)).toBe(true);
    expect(w.b.fs.text(w.b.path, 'news.txt')).toBe('fresh');
    expect(seen.count('a', 'manifest_summary')).toBeGreaterThanOrEqual(1);
    expect(seen.count('b', 'manifest_request')).toBe(1);
  });

  it('asks for the whole list when it no longer holds the one a summary stands for', async () => {
    const { w, seen } = await syncedWorld();
    // B forgets what A sent (as after a failure to keep it); A's record of the last send stands.
    w.b.engine.peerManifests.dropPeer(w.a.id);
    seen.reset();
    await w.clock.advance(RESYNC_INTERVAL_MS);
    expect(seen.count('b', 'manifest_request')).toBe(1);
    expect(seen.count('a', 'manifest')).toBeGreaterThanOrEqual(1);
    expect(w.b.engine.peerManifests.get(w.a.id, 7).length).toBeGreaterThan(40);
  });

  it('sends a peer that announced no summaries the whole manifest at every resend, and nothing it cannot read', async () => {
    const { w, seen } = await plainPeerWorld();
    await w.clock.advance(10_000);
    seen.reset();
    await w.clock.advance(5 * RESYNC_INTERVAL_MS);
    // To the plain peer: a manifest each minute, never a summary or a request.
    expect(seen.count('a', 'manifest')).toBeGreaterThanOrEqual(5);
    expect(seen.count('a', 'manifest_summary')).toBe(0);
    expect(seen.count('a', 'manifest_request')).toBe(0);
    // B heard A's full hello and may say its own manifest as a summary.
    expect(seen.count('b', 'manifest')).toBe(0);
    expect(seen.count('b', 'manifest_summary')).toBeGreaterThanOrEqual(5);
  });
});

describe('a restart of both programs with the folder in step', () => {
  /** Both restart; the pairings then come again from the server and bind the same folder once more. */
  async function restartBoth(w: World) {
    for (const d of [w.a, w.b]) d.restart();
    await w.clock.advance(300);
    for (const d of [w.a, w.b]) d.bind();
    await w.clock.advance(20_000);
  }

  it('sends the manifest of each side whole once on the new channel; its hello and the second binding say it again as a summary', async () => {
    const { w, seen } = await syncedWorld(300);
    const handled = { a: 0, b: 0 };
    for (const [side, d] of [['a', w.a], ['b', w.b]] as const) {
      const { restart } = d;
      d.restart = (opts) => {
        restart(opts);
        const handle = d.engine.handleIncomingManifest.bind(d.engine);
        d.engine.handleIncomingManifest = (...args) => {
          if (!args[3]) handled[side]++;
          return handle(...args);
        };
      };
    }
    seen.reset();
    await restartBoth(w);
    expect(await w.settle()).toBe(true);
    for (const side of ['a', 'b'] as const) {
      expect(seen.count(side, 'manifest'), `${side}: whole manifests`).toBe(1);
      expect(seen.count(side, 'manifest_summary'), `${side}: summaries`).toBeGreaterThanOrEqual(1);
      expect(seen.count(side, 'manifest_request'), `${side}: requests`).toBe(0);
      // Only the list that came whole is read and judged as a new one.
      expect(handled[side], `${side}: manifests judged anew`).toBe(1);
    }
    // Still in step afterwards.
    w.a.fs.put(w.a.path, 'after.txt', 'after the restart');
    await w.a.engine.notifyFolderChanged(w.a.path);
    expect(await w.settle()).toBe(true);
    expect(w.b.fs.text(w.b.path, 'after.txt')).toBe('after the restart');
  });

  it('sends a peer that announced no summaries its manifest whole each time, as before', async () => {
    const { w, seen } = await plainPeerWorld();
    seen.reset();
    await restartBoth(w);
    expect(await w.settle()).toBe(true);
    expect(seen.count('a', 'manifest')).toBeGreaterThanOrEqual(2);
    expect(seen.count('a', 'manifest_summary')).toBe(0);
  });
});
