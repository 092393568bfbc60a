import { describe, expect, it } from 'vitest';
import { PARTIAL_MAX_AGE_MS } from '../transfer/partialFiles';
import { MARKER_NAME } from './internalPaths';
import type { FilePlacement } from './syncFs';
import { makeWorld } from './testing/twoDevices';

describe('two engines over an in-memory channel', () => {
  it('bring a new file across and mark it synced on both sides', async () => {
    const w = makeWorld();
    w.a.fs.put(w.a.path, 'docs/report.txt', 'quarterly numbers');
    w.a.bind();
    w.b.bind();
    w.connect();
    expect(await w.settle()).toBe(true);
    expect(w.b.fs.text(w.b.path, 'docs/report.txt')).toBe('quarterly numbers');
    expect(w.b.fs.has(w.b.path, MARKER_NAME)).toBe(true);
    const rowsB = w.b.rows.get(`${w.a.id}:7`)!;
    expect(rowsB.find((r) => r.id === 'docs/report.txt')?.status).toBe('synced');
  });

  it('at rest, the periodic resync rewrites no state file and hands the page no rows', async () => {
    const w = makeWorld();
    for (let i = 0; i < 50; i++) w.a.fs.put(w.a.path, `f${i}.txt`, `file ${i}`);
    w.a.bind();
    w.b.bind();
    w.connect();
    expect(await w.settle()).toBe(true);
    await w.clock.advance(30_000);
    const writes = () => [w.a, w.b].map((d) => d.fs.count('writeFileChunk'));
    const before = writes();
    const rows = [...w.a.rows.values(), ...w.b.rows.values()];
    // Five rounds of the periodic resync.
    await w.clock.advance(5 * 60_000);
    expect(writes()).toEqual(before);
    expect([...w.a.rows.values(), ...w.b.rows.values()].every((r, i) => r === rows[i])).toBe(true);
    // A change still goes across.
    w.a.fs.put(w.a.path, 'late.txt', 'late');
    expect(await w.settle()).toBe(true);
    expect(w.b.fs.text(w.b.path, 'late.txt')).toBe('late');
  });

  it('carry edits, renames and deletions in both directions', async () => {
    const w = makeWorld();
    w.a.fs.put(w.a.path, 'a.txt', 'one');
    w.b.fs.put(w.b.path, 'b.txt', 'two');
    w.a.bind();
    w.b.bind();
    w.connect();
    expect(await w.settle()).toBe(true);

    await w.clock.advance(5_000);
    w.a.fs.put(w.a.path, 'a.txt', 'one, edited');
    w.b.fs.remove(w.b.path, 'b.txt');
    w.b.fs.put(w.b.path, 'moved/b.txt', 'two');
    expect(await w.settle()).toBe(true);
    expect(w.b.fs.userFiles(w.b.path)).toEqual({ 'a.txt': 'one, edited', 'moved/b.txt': 'two' });
    // The old path went to A's trash, not into thin air.
    expect(w.a.fs.paths(w.a.path).some((p) => p.startsWith('.nuvok-trash/b~'))).toBe(true);
  });

  it('respects send_only and receive_only', async () => {
    const w = makeWorld();
    w.a.fs.put(w.a.path, 'from-a.txt', 'A');
    w.b.fs.put(w.b.path, 'from-b.txt', 'B');
    w.a.bind('send_only');
    w.b.bind('receive_only');
    w.connect();
    await w.settle(10_000);
    expect(w.b.fs.userFiles(w.b.path)).toEqual({ 'from-a.txt': 'A', 'from-b.txt': 'B' });
    expect(w.a.fs.userFiles(w.a.path)).toEqual({ 'from-a.txt': 'A' });
    // A deletion on the send_only side's peer never reaches it.
    w.b.fs.remove(w.b.path, 'from-a.txt');
    await w.clock.advance(5_000);
    expect(w.a.fs.has(w.a.path, 'from-a.txt')).toBe(true);
  });

  it.each([false, true])('resumes a download after the channel drops (peers announce no extension: %s)', async (plain) => {
    const w = makeWorld();
    if (plain) {
      w.net.tamper = (data) => {
        if (typeof data !== 'string' || !data.startsWith('{"type":"hello"')) return data;
        return JSON.stringify({ ...JSON.parse(data), caps: ['v2', 'heartbeat', 'resume'] });
      };
    }
    const big = new Uint8Array(10 * 65_536).map((_, i) => (i * 7) & 0xff);
    w.a.fs.put(w.a.path, 'big.bin', big);
    w.a.bind();
    w.b.bind();
    // Cut the channel right after the third chunk reaches B.
    let chunks = 0;
    const requests: number[] = [];
    w.net.lose = (data) => {
      if (data.includes('"request_chunk"')) requests.push(JSON.parse(data).offset);
      if (!data.includes('"chunk_data"') || ++chunks !== 4) return false;
      queueMicrotask(() => w.net.dropAll());
      return true;
    };
    w.connect();
    await w.clock.runUntil(() => chunks >= 4, 10_000, 10);
    expect(await w.settle(60_000)).toBe(true);
    expect(Buffer.from(w.b.fs.bytes(w.b.path, 'big.bin')!).equals(Buffer.from(big))).toBe(true);
    // The whole file was asked for at once; after the drop it resumes after the three chunks written.
    expect(requests.slice(0, 10)).toEqual(Array.from({ length: 10 }, (_, i) => i * 65_536));
    expect(requests[10]).toBe(196_608);
    // Resumed, not restarted: offset 0 was asked for only once.
    expect(requests.filter((o) => o === 0).length).toBe(1);
  });

  it('applies no deletions to a folder whose drive is gone', async () => {
    const w = makeWorld();
    w.a.fs.put(w.a.path, 'keep.txt', 'precious');
    w.a.bind();
    w.b.bind();
    w.connect();
    expect(await w.settle()).toBe(true);
    // B's drive goes offline: listing empty, marker unreadable.
    w.b.fs.offline.add(w.b.path);
    await w.b.engine.notifyFolderChanged(w.b.path);
    await w.clock.advance(70_000);
    expect(w.a.fs.text(w.a.path, 'keep.txt')).toBe('precious');
    expect(w.b.logger.has('unhealthy (trust=missing)')).toBe(true);
    w.b.fs.offline.delete(w.b.path);
    expect(await w.settle()).toBe(true);
    expect(w.b.fs.text(w.b.path, 'keep.txt')).toBe('precious');
  });

  it('splits a manifest too large for one message for a peer that can join the parts', async () => {
    const w = makeWorld();
    for (let i = 0; i < 1500; i++) w.a.fs.put(w.a.path, `photos/2024/holiday-${String(i).padStart(5, '0')}.jpg`, `p${i}`);
    const sizes: number[] = [];
    w.net.lose = (data) => {
      if (data.startsWith('{"type":"manifest"')) sizes.push(data.length);
      return false;
    };
    w.a.bind('send_only');
    w.b.bind('receive_only');
    w.connect();
    expect(await w.settle(120_000)).toBe(true);
    expect(Object.keys(w.b.fs.userFiles(w.b.path))).toHaveLength(1500);
    expect(Math.max(...sizes)).toBeLessThan(200_000);
    expect(sizes.length).toBeGreaterThan(2);
  }, 60_000);

  it('sends a peer that cannot join parts a large manifest as several ordinary manifests, each within the channel\'s limit', () => {
    const w = makeWorld();
    const manifest = Array.from({ length: 3000 }, (_, i) => ({ id: `f${i}`, name: `f${i}`, size: 1, hash: 'h'.repeat(64), updatedAt: new Date(0).toISOString(), deleted: false }));
    const sent: Array<{ manifest: Array<{ id: string }>; part?: unknown }> = [];
    w.a.engine.links.send = (_p, m) => sent.push(m as never) > 0;
    w.a.engine.links.hasCap = () => false;
    w.a.engine.links.maxMessageBytes = () => 100_000;
    w.a.engine.sendManifest(w.b.id, 7, manifest);
    expect(sent.length).toBeGreaterThan(3);
    expect(sent.every((m) => m.part === undefined && new TextEncoder().encode(JSON.stringify(m)).length <= 100_000)).toBe(true);
    expect(sent.flatMap((m) => m.manifest.map((e) => e.id))).toEqual(manifest.map((e) => e.id));
    // A small one still goes whole.
    sent.length = 0;
    w.a.engine.sendManifest(w.b.id, 7, manifest.slice(0, 10));
    expect(sent).toHaveLength(1);
    w.a.engine.links.hasCap = () => true;
    w.a.engine.sendManifest(w.b.id, 7, manifest);
    expect(sent.length).toBeGreaterThan(2);
  });

  it('puts what a peer that cannot join parts lacks in the last of the messages, the one it goes back to after each download', () => {
    const w = makeWorld();
    const entry = (i: number, hash = 'h') => ({ id: `f${i}`, name: `f${i}`, size: 1, hash: hash.repeat(64), updatedAt: new Date(0).toISOString(), deleted: false });
    const manifest = Array.from({ length: 3000 }, (_, i) => entry(i, i % 10 === 0 ? 'n' : 'h'));
    // The peer lists every file but one in ten as it is here.
    w.a.engine.peerManifests.set(w.b.id, 7, Array.from({ length: 3000 }, (_, i) => entry(i)));
    const sent: Array<{ manifest: Array<{ id: string }> }> = [];
    w.a.engine.links.send = (_p, m) => sent.push(m as never) > 0;
    w.a.engine.links.hasCap = () => false;
    w.a.engine.links['deps'].peerManifest = (p: string, f: number) => w.a.engine.peerManifests.get(p, f);
    w.a.engine.links.peers.set(w.b.id, { caps: new Set(), pc: {} } as never);
    w.a.engine.sendManifest(w.b.id, 7, manifest);
    expect(sent.length).toBeGreaterThan(1);
    const last = sent[sent.length - 1].manifest.map((e) => e.id);
    expect(last.slice(-300)).toEqual(manifest.filter((_, i) => i % 10 === 0).map((e) => e.id));
    expect(sent.flatMap((m) => m.manifest).length).toBe(3000);
  });

  it('keeps the link up and syncs a folder of 1,500 files with peers that announce no extension', async () => {
    const w = makeWorld();
    // Each side's hello says only what every version reads: no parts, packed frames or binary chunks.
    w.net.tamper = (data) => {
      if (typeof data !== 'string' || !data.startsWith('{"type":"hello"')) return data;
      return JSON.stringify({ ...JSON.parse(data), caps: ['v2', 'heartbeat', 'resume'] });
    };
    for (let i = 0; i < 1500; i++) w.a.fs.put(w.a.path, `photos/2024/holiday-${String(i).padStart(5, '0')}.jpg`, `p${i}`);
    w.b.fs.put(w.b.path, 'notes.txt', 'from B');
    w.a.bind();
    w.b.bind();
    w.connect();
    expect(await w.settle(300_000)).toBe(true);
    expect(Object.keys(w.b.fs.userFiles(w.b.path))).toHaveLength(1501);
    expect(w.a.fs.text(w.a.path, 'notes.txt')).toBe('from B');
    // No message ever made a channel close.
    expect(w.net.oversized).toEqual([]);
    expect(w.a.logger.has('reconnecting to peer')).toBe(false);
  }, 120_000);

  it('answers false to a forced sync with nobody connected and starts reconnecting', async () => {
    const w = makeWorld();
    w.relay.up = false;
    w.a.bind();
    await w.clock.advance(10);
    expect(await w.a.engine.forceSync()).toBe(false);
    expect(w.a.engine.links.peers.has(w.b.id)).toBe(true);
  });

  it('does not pull back a file removed by automatic deletion until the peer changes it', async () => {
    const w = makeWorld();
    w.a.fs.put(w.a.path, 'daily.log', 'day one');
    w.a.bind('send_receive');
    w.b.bind('send_receive', { autoDeleteSeconds: 86_400, trashRetentionDays: null });
    w.connect();
    expect(await w.settle()).toBe(true);
    await w.clock.advance(86_400_000 + 120_000);
    expect(w.b.fs.has(w.b.path, 'daily.log')).toBe(false);
    expect(w.a.fs.has(w.a.path, 'daily.log')).toBe(true);
    await w.b.engine.forceSync();
    await w.clock.advance(5_000);
    expect(w.b.fs.has(w.b.path, 'daily.log')).toBe(false);
    w.a.fs.put(w.a.path, 'daily.log', 'day two');
    expect(await w.settle()).toBe(true);
    expect(w.b.fs.text(w.b.path, 'daily.log')).toBe('day two');
  }, 60_000);

  it('looks at the folder again soon when a listing fails, so the change still goes across', async () => {
    const w = makeWorld();
    w.a.bind();
    w.b.bind();
    w.connect();
    expect(await w.settle()).toBe(true);
    let listingFails = true;
    w.a.fs.fault = (op) => (op === 'getFiles' && listingFails ? 'null' : undefined);
    w.a.fs.put(w.a.path, 'late.txt', 'still arrives');
    await w.clock.advance(1_000);
    listingFails = false;
    // Well before the periodic resync would find it.
    await w.clock.advance(10_000);
    expect(w.b.fs.text(w.b.path, 'late.txt')).toBe('still arrives');
  });

  it('restarts a download from the beginning after the peer was disconnected', async () => {
    const w = makeWorld();
    w.a.fs.put(w.a.path, 'big.bin', new Uint8Array(6 * 65_536).fill(9));
    w.a.bind();
    w.b.bind();
    const requests: number[] = [];
    let chunks = 0;
    w.net.lose = (data) => {
      if (data.includes('"request_chunk"')) requests.push(JSON.parse(data).offset);
      return data.includes('"chunk_data"') && ++chunks === 3;
    };
    w.connect();
    await w.clock.runUntil(() => chunks >= 3, 10_000, 10);
    w.b.engine.disconnectPeer(w.a.id);
    w.a.engine.disconnectPeer(w.b.id);
    expect(w.b.engine.transfers.offsets.size).toBe(0);
    w.connect();
    expect(await w.settle()).toBe(true);
    expect(requests.filter((o) => o === 0)).toHaveLength(2);
  });
});

describe('a page reloaded while the host still carries out one of its file calls', () => {
  it('a placement that lands after the next run put the same file in place leaves no partial file behind for good', async () => {
    // B's host puts a file of one chunk in place in one call; the first such call is held until the test lets it go.
    let held: (() => void) | undefined;
    let calls = 0;
    const w = makeWorld(Math.random, (fs) => {
      fs.enableByteChunks();
      const place = fs.placeFile!;
      return Object.assign(fs, {
        placeFile: async (req: FilePlacement) => {
          if (req.relativePath === 'notes.txt' && ++calls === 1) await new Promise<void>((r) => (held = r));
          return place(req);
        },
      });
    });
    const { a, b } = w;
    a.fs.put(a.path, 'a.txt', 'settled first');
    a.bind();
    b.bind();
    w.connect();
    expect(await w.settle(120_000)).toBe(true);
    a.fs.put(a.path, 'notes.txt', 'from A');
    expect(await w.clock.runUntil(() => held !== undefined, 60_000, 10)).toBe(true);
    // The page reloads; the host goes on with the call it was given.
    b.restart();
    expect(await w.settle(120_000)).toBe(true);
    expect(b.fs.text(b.path, 'notes.txt')).toBe('from A');
    // The call lands now: it writes the partial file and finds the file already there.
    held!();
    await w.clock.advance(1_000);
    expect(b.fs.has(b.path, 'notes.txt.nuvok-part')).toBe(true);
    await w.clock.advance(PARTIAL_MAX_AGE_MS + 2 * 3_600_000);
    expect(b.fs.paths(b.path).filter((p) => p.endsWith('.nuvok-part'))).toEqual([]);
    expect(b.fs.userFiles(b.path)).toEqual({ 'a.txt': 'settled first', 'notes.txt': 'from A' });
  }, 60_000);
});
