// Scenarios of downloads and uploads between two transfer managers (the pair in
// ../testing/transferPair.ts): chunks, checks, stalls, resumption, scheduling.
import { describe, expect, it } from 'vitest';
import { MemoryFs, sha256Hex, without } from '../../core/testing/memoryFs';
import { MemoryKv } from '../../core/testing/memoryKv';
import type { ChannelMessage } from '../../link/messages';
import type { SyncFs } from '../../core/syncFs';
import { RecordingLogger } from '../../../../shared/testing/recordingLogger';
import { PartialFiles } from '../partialFiles';
import { F, FID, bytes, manifestOf, pair, requests, same, type Side } from '../testing/transferPair';
import { SLOTS_PER_FOLDER } from '.';

describe('TransferManager', () => {
  it('moves a 150,000-byte file in three chunks, checks, renames and acknowledges', async () => {
    const t = pair();
    const data = bytes(150_000);
    t.A.fs.put(F, 'f.bin', data);
    await t.pull();
    await t.clock.advance(10);
    expect(requests(t.B)).toEqual([0, 65_536, 131_072]);
    const chunks = t.A.sent.filter((m) => m.type === 'chunk_data') as Array<{ base64Data: string; totalSize: number }>;
    expect(chunks.map((c) => [atob(c.base64Data).length, c.totalSize])).toEqual([
      [65_536, 150_000],
      [65_536, 150_000],
      [18_928, 150_000],
    ]);
    expect(same(t.B.fs.bytes(F, 'f.bin'), data)).toBe(true);
    expect(t.B.fs.has(F, 'f.bin.nuvok-part')).toBe(false);
    expect(t.B.sent.filter((m) => m.type === 'transfer_ack')).toEqual([{ type: 'transfer_ack', folderId: FID, path: 'f.bin' }]);
    expect(t.B.downloaded[0]).toMatchObject({ id: 'f.bin', hash: sha256Hex(data), deleted: false });
    expect(t.A.rows[0].status).toBe('synced');
    expect(t.B.rows[0].status).toBe('synced');
    expect(t.B.tm.active.size).toBe(0);
  });

  it('carries an empty file as one empty chunk', async () => {
    const t = pair();
    t.A.fs.put(F, 'empty.txt', '');
    await t.pull();
    await t.clock.advance(10);
    expect(t.A.sent.filter((m) => m.type === 'chunk_data')).toEqual([{ type: 'chunk_data', folderId: FID, path: 'empty.txt', offset: 0, base64Data: '', totalSize: 0 }]);
    expect(t.B.fs.text(F, 'empty.txt')).toBe('');
    expect(t.B.sent.some((m) => m.type === 'transfer_ack')).toBe(true);
  });

  it('without rename, copies the verified file into place; without hashFile, skips verification', async () => {
    const t = pair({ wrapB: (fs) => without(fs, 'renameFile') });
    const data = bytes(150_000);
    t.A.fs.put(F, 'a.bin', data);
    const targetWrites = () => t.B.fs.calls.filter((c) => c.op === 'writeFileChunk' && (c.args as { relativePath: string }).relativePath === 'a.bin').length;
    t.setTap((from, m) => {
      // Until the file is verified, its real name is never written.
      if (from === 'A' && m.type === 'chunk_data') expect(targetWrites()).toBe(0);
      return m;
    });
    await t.pull();
    await t.clock.advance(10);
    expect(same(t.B.fs.bytes(F, 'a.bin'), data)).toBe(true);
    expect(t.B.fs.paths(F)).toEqual(['a.bin']);
    expect(t.B.sent.some((m) => m.type === 'transfer_ack')).toBe(true);

    const u = pair({ wrapB: (fs) => without(fs, 'hashFile') });
    u.A.fs.put(F, 'b.txt', 'hello');
    await u.pull();
    await u.clock.advance(10);
    expect(u.B.fs.text(F, 'b.txt')).toBe('hello');
  });

  it('gives up after three hash mismatches: conflict, no partial file, held back for 120 s', async () => {
    const t = pair();
    t.A.fs.put(F, 'f.txt', 'genuine');
    // The peer serves different bytes of the same length than it announced.
    t.setTap((from, m) => (from === 'A' && m.type === 'chunk_data' ? { ...m, base64Data: btoa('corrupt') } : m));
    await t.pull();
    await t.clock.advance(10_000);
    expect(t.B.logger.count('hash mismatch for f.txt')).toBe(3);
    expect(t.B.rows[0].status).toBe('conflict');
    expect(t.B.fs.paths(F)).toEqual([]);
    await t.pull();
    expect(requests(t.B).length).toBe(3);
    await t.clock.advance(120_000);
    await t.pull();
    expect(requests(t.B).length).toBe(4);
  });

  it('counts a hash that cannot be taken as a failed attempt, never commits unverified', async () => {
    const t = pair();
    t.A.fs.put(F, 'f.txt', 'content');
    t.B.fs.fault = (op, _f, rel) => (op === 'hashFile' && rel.endsWith('.nuvok-part') ? 'null' : undefined);
    await t.pull();
    await t.clock.advance(10_000);
    expect(t.B.fs.has(F, 'f.txt')).toBe(false);
    expect(t.B.rows[0].status).toBe('conflict');
    t.B.fs.fault = () => undefined;
    t.B.fs.hashFile = async () => {
      throw new Error('busy');
    };
    await t.clock.advance(120_000);
    await t.pull();
    await t.clock.advance(10_000);
    expect(t.B.fs.has(F, 'f.txt')).toBe(false);
  });

  it('takes only answers to its outstanding requests: unasked, wrong-offset, duplicate and late chunks are not written', async () => {
    const t = pair();
    const data = bytes(150_000);
    t.A.fs.put(F, 'f.bin', data);
    // Nothing asked for yet: a chunk out of the blue is ignored.
    await t.B.tm.handleChunkData('P', FID, 'f.bin', 0, btoa('\0'.repeat(10)), 150_000);
    await t.B.tm.handleChunkData('P', FID, '.nuvok-index.json', 0, btoa('{}'), 2);
    expect(t.B.fs.paths(F)).toEqual([]);
    const held: ChannelMessage[] = [];
    t.setTap((from, m) => (from === 'A' && m.type === 'chunk_data' ? (held.push(m), null) : m));
    await t.pull();
    await t.clock.advance(10);
    expect(requests(t.B)).toEqual([0, 65_536, 131_072]);
    const answer = (offset: number) => held.find((m) => m.type === 'chunk_data' && m.offset === offset) as { base64Data: string };
    const give = (offset: number, b64: string) => t.B.tm.handleChunkData('P', FID, 'f.bin', offset, b64, 150_000);
    const writesAt = () => t.B.fs.calls.filter((c) => c.op === 'writeFileChunk').map((c) => (c.args as { offset: number }).offset);
    // Offsets never asked for: inside a chunk, past the file, past the window.
    await give(1_000, answer(0).base64Data);
    await give(196_608, answer(131_072).base64Data);
    await give(65_536 * 40, answer(0).base64Data);
    expect(writesAt()).toEqual([]);
    // The same answer twice: the second finds nothing outstanding.
    await give(0, answer(0).base64Data);
    await give(0, btoa('\0'.repeat(65_536)));
    await t.clock.advance(10);
    expect(writesAt()).toEqual([0]);
    await give(131_072, answer(131_072).base64Data);
    await give(65_536, answer(65_536).base64Data);
    await t.clock.advance(10);
    expect(writesAt()).toEqual([0, 131_072, 65_536]);
    expect(same(t.B.fs.bytes(F, 'f.bin'), data)).toBe(true);
    // After the commit a late copy is no one's answer.
    await give(65_536, btoa('\0'.repeat(65_536)));
    expect(same(t.B.fs.bytes(F, 'f.bin'), data)).toBe(true);
    expect(requests(t.B)).toEqual([0, 65_536, 131_072]);
  });

  it('keeps 16 requests in flight per file, takes answers in any order and writes the first chunk before the others', async () => {
    const t = pair();
    const size = 40 * 65_536 + 123;
    const data = bytes(size, 7);
    t.A.fs.put(F, 'big.bin', data);
    const held: ChannelMessage[] = [];
    t.setTap((from, m) => (from === 'A' && m.type === 'chunk_data' ? (held.push(m), null) : m));
    await t.pull();
    await t.clock.advance(10);
    expect(requests(t.B)).toEqual(Array.from({ length: 16 }, (_, i) => i * 65_536));
    // Answers come back newest first, batch by batch.
    while (held.length > 0) {
      const batch = held.splice(0).reverse();
      for (const m of batch) if (m.type === 'chunk_data') await t.B.tm.handleChunkData('P', FID, m.path, m.offset, m.base64Data ?? null, m.totalSize);
      await t.clock.advance(10);
    }
    expect(same(t.B.fs.bytes(F, 'big.bin'), data)).toBe(true);
    const asked = requests(t.B);
    expect(asked.length).toBe(41);
    expect(new Set(asked).size).toBe(41);
    const writes = t.B.fs.calls.filter((c) => c.op === 'writeFileChunk').map((c) => (c.args as { offset: number }).offset);
    expect(writes[0]).toBe(0);
    expect(writes.length).toBe(41);
    expect(t.B.sent.filter((m) => m.type === 'transfer_ack')).toHaveLength(1);
  });

  it('gives up each download at its own stall deadline: one that keeps receiving stays, one that went quiet later goes later', async () => {
    const t = pair();
    for (const name of ['quiet.bin', 'later.bin', 'busy.bin']) t.A.fs.put(F, name, bytes(40 * 65_536, name.length));
    // quiet.bin gets nothing; later.bin its first answer only after 8 s, then nothing; busy.bin an answer every 3 s.
    const held: ChannelMessage[] = [];
    t.setTap((from, m) => {
      if (from !== 'A' || m.type !== 'chunk_data') return m;
      if (m.path === 'quiet.bin') return null;
      held.push(m);
      return null;
    });
    await t.pull();
    const answer = async (path: string) => {
      const i = held.findIndex((m) => m.type === 'chunk_data' && m.path === path);
      const [m] = held.splice(i, 1);
      if (m?.type === 'chunk_data') await t.B.tm.handleChunkData('P', FID, path, m.offset, m.base64Data ?? null, m.totalSize);
    };
    // A download given up is asked for again at once, from what it wrote: that request goes out again.
    const resumeAt: Record<string, number> = { 'quiet.bin': 0, 'later.bin': 65_536, 'busy.bin': 0 };
    const restarts = (path: string) => t.B.sent.filter((m) => m.type === 'request_chunk' && m.path === path && m.offset === resumeAt[path]).length - 1;
    const seen: string[] = [];
    for (let at = 3_000; at <= 45_000; at += 3_000) {
      await t.clock.advance(3_000);
      await answer('busy.bin');
      if (at === 9_000) await answer('later.bin');
      seen.push(`${at / 1000}: ${['quiet.bin', 'later.bin', 'busy.bin'].map(restarts).join(' ')}`);
    }
    // quiet.bin goes at 20 s and again at 40 s, later.bin 20 s after its one answer (29 s), busy.bin never.
    expect(seen.filter((line, i) => i === 0 || line.slice(line.indexOf(':')) !== seen[i - 1].slice(seen[i - 1].indexOf(':')))).toEqual(['3: 0 0 0', '21: 1 0 0', '30: 1 1 0', '42: 2 1 0']);
    expect(t.B.logger.count('download stalled')).toBe(3);
    expect(t.B.tm.hasActiveFor('P', FID, 'busy.bin')).toBe(true);
  });

  it('resumes from what was written without a gap, and a cancel mid-window leaves nothing behind', async () => {
    const t = pair();
    const data = bytes(6 * 65_536, 3);
    t.A.fs.put(F, 'f.bin', data);
    // Chunks 2 and 5 never come back.
    t.setTap((from, m) => (from === 'A' && m.type === 'chunk_data' && (m.offset === 131_072 || m.offset === 327_680) ? null : m));
    await t.pull();
    await t.clock.advance(100);
    expect(t.B.tm.offsets.get(`P:${FID}:f.bin`)).toBe(131_072);
    t.setTap((_f, m) => m);
    // The stall frees the slot and schedules the file again at once.
    await t.clock.advance(20_000);
    expect(t.B.logger.has('download stalled — releasing slot to retry')).toBe(true);
    expect(requests(t.B).slice(6)).toEqual([131_072, 196_608, 262_144, 327_680]);
    expect(same(t.B.fs.bytes(F, 'f.bin'), data)).toBe(true);

    // Writes take a while; the peer ends the download while some are under way.
    const u = pair();
    u.A.fs.put(F, 'g.bin', bytes(8 * 65_536));
    u.B.fs.sleep = (ms) => new Promise((r) => u.clock.setTimeout(r, ms));
    u.B.fs.latency = (op) => (op === 'writeFileChunk' ? 50 : 0);
    let served = 0;
    u.setTap((from, m) => (from === 'A' && m.type === 'chunk_data' && ++served > 5 ? null : m));
    await u.pull();
    await u.clock.advance(60);
    expect(u.B.fs.has(F, 'g.bin.nuvok-part')).toBe(true);
    await u.B.tm.finishOnEof('P', FID, 'g.bin');
    const sentBefore = u.B.sent.length;
    await u.clock.advance(1_000);
    expect(u.B.fs.paths(F)).toEqual([]);
    expect(u.B.tm.active.size).toBe(0);
    expect(u.B.tm.stallDeadlines.size).toBe(0);
    expect(u.B.sent.slice(sentBefore).filter((m) => m.type === 'request_chunk')).toEqual([]);
    // Answers still on their way are no one's.
    await u.B.tm.handleChunkData('P', FID, 'g.bin', 393_216, btoa('\0'.repeat(65_536)), 8 * 65_536);
    expect(u.B.fs.paths(F)).toEqual([]);
  });

  /** A's answers cut to at most `max` bytes, as a peer serving at its own chunk size sends them. */
  const servedAt = (max: (offset: number) => number) => (from: 'A' | 'B', m: ChannelMessage): ChannelMessage => {
    if (from !== 'A' || m.type !== 'chunk_data' || !m.base64Data) return m;
    const raw = Buffer.from(m.base64Data, 'base64');
    return { ...m, base64Data: raw.subarray(0, max(m.offset)).toString('base64') };
  };
  const requestsWithSize = (s: Side) => s.sent.filter((m) => m.type === 'request_chunk').map((m) => [(m as { offset: number }).offset, (m as { size: number }).size]);

  it.each([
    ['every answer at 40,000 bytes', () => 40_000],
    ['one short answer in the middle', (offset: number) => (offset === 65_536 ? 10_000 : 65_536)],
    ['answers of 1,000 bytes near the end', (offset: number) => (offset >= 131_072 ? 1_000 : 65_536)],
  ])('takes short chunks (%s): each is written at its offset and the rest of its request asked for again', async (_what, max) => {
    const t = pair();
    const data = bytes(150_000, 5);
    t.A.fs.put(F, 'f.bin', data);
    t.setTap(servedAt(max));
    await t.pull();
    await t.clock.advance(1_000);
    expect(same(t.B.fs.bytes(F, 'f.bin'), data)).toBe(true);
    expect(t.B.logger.has('does not match')).toBe(false);
    expect(t.B.sent.filter((m) => m.type === 'transfer_ack')).toHaveLength(1);
    // The rest of a request answered short is asked for at offset + length, for what is left of it.
    const asked = requestsWithSize(t.B);
    if (max(65_536) === 10_000) expect(asked).toContainEqual([75_536, 55_536]);
    // No offset is asked for twice.
    expect(new Set(asked.map(([o]) => o)).size).toBe(asked.length);
  });

  it('serves a channel that takes smaller messages shorter chunks, which the peer completes', async () => {
    const t = pair({ maxMessageBytes: 40_000 });
    const data = bytes(150_000, 11);
    t.A.fs.put(F, 'f.bin', data);
    await t.pull();
    await t.clock.advance(1_000);
    expect(same(t.B.fs.bytes(F, 'f.bin'), data)).toBe(true);
    const served = t.A.sent.filter((m) => m.type === 'chunk_data').map((m) => JSON.stringify(m).length);
    expect(Math.max(...served)).toBeLessThanOrEqual(40_000);
    expect(served.length).toBeGreaterThan(5);
  });

  it.each([
    ['longer than asked', (m: { offset: number }, raw: Buffer) => (m.offset === 65_536 ? Buffer.concat([raw, Buffer.alloc(10)]) : raw)],
    ['running past the file\'s size', (m: { offset: number }, raw: Buffer) => (m.offset === 131_072 ? Buffer.concat([raw, Buffer.alloc(100)]) : raw)],
    ['empty in the middle of the file', (m: { offset: number }, raw: Buffer) => (m.offset === 65_536 ? Buffer.alloc(0) : raw)],
  ])('still refuses a chunk %s', async (_what, change) => {
    const t = pair();
    t.A.fs.put(F, 'f.bin', bytes(150_000, 5));
    t.setTap((from, m) => (from === 'A' && m.type === 'chunk_data' && m.base64Data ? { ...m, base64Data: change(m, Buffer.from(m.base64Data, 'base64')).toString('base64') } : m));
    await t.pull();
    await t.clock.advance(1_000);
    expect(t.B.logger.has('chunk does not match the announced file')).toBe(true);
    expect(t.B.fs.paths(F)).toEqual([]);
    expect(t.B.tm.failedDownloads.size).toBe(1);
  });

  it.each([
    ['whole 64 KiB chunks', () => 65_536, 196_608],
    ['short chunks: the first ends at 50,000', () => 50_000, 50_000],
  ])('resumes after a lost channel right after what was written without a gap (%s)', async (_what, max, resumeAt) => {
    const t = pair();
    const data = bytes(10 * 65_536, 9);
    t.A.fs.put(F, 'f.bin', data);
    // Only the first three answers come back before the channel is lost.
    let answered = 0;
    const serve = servedAt(max);
    t.setTap((from, m) => (from === 'A' && m.type === 'chunk_data' ? (++answered <= 3 ? serve(from, m) : null) : m));
    await t.pull();
    await t.clock.advance(100);
    t.setOpen(false);
    t.B.tm.clearForPeer('P');
    await t.clock.advance(100);
    expect(t.B.tm.offsets.get(`P:${FID}:f.bin`)).toBe(resumeAt);
    const before = t.B.sent.length;
    t.setOpen(true);
    t.setTap(serve);
    await t.pull();
    await t.clock.advance(1_000);
    expect(requests({ ...t.B, sent: t.B.sent.slice(before) })[0]).toBe(resumeAt);
    expect(same(t.B.fs.bytes(F, 'f.bin'), data)).toBe(true);
  });

  it('abandons a download whose chunk does not match the announced size', async () => {
    const t = pair();
    t.A.fs.put(F, 'f.txt', 'short');
    t.setTap((from, m) => (from === 'A' && m.type === 'chunk_data' ? { ...m, totalSize: 1_000_000 } : m));
    await t.pull();
    await t.clock.advance(10);
    expect(t.B.fs.paths(F)).toEqual([]);
    expect(t.B.rows[0].status).toBe('pending');
    expect(t.B.tm.failedDownloads.size).toBe(1);
  });

  it('after a chunk of a changed file, holds the version tried and pulls the newer one', async () => {
    const t = pair();
    t.A.fs.put(F, 'f.txt', 'short');
    let changed = false;
    t.setTap((from, m) => {
      if (from === 'B' && m.type === 'request_chunk' && !changed) {
        changed = true;
        // The file grows on A and its new entry reaches B before the chunk does.
        t.A.fs.put(F, 'f.txt', 'a longer text');
        void manifestOf(t.A.fs).then(t.setPeerManifest);
      }
      return m;
    });
    await t.pull();
    await t.clock.advance(10);
    expect(t.B.logger.has('chunk does not match the announced file')).toBe(true);
    expect(t.B.fs.text(F, 'f.txt')).toBe('a longer text');
  });

  it('a download being put in place when its channel closes is finished, not taken for one the peer gave up', async () => {
    const t = pair({ wrapB: (fs) => without(fs, 'renameFile') });
    const data = bytes(150_000);
    t.A.fs.put(F, 'a.bin', data);
    // The commit's reads take a while: the channel closes meanwhile and the peer's manifest is gone with it.
    t.B.fs.sleep = (ms) => new Promise((r) => t.clock.setTimeout(r, ms));
    t.B.fs.latency = (op) => (op === 'hashFile' ? 100 : 0);
    await t.pull();
    await t.clock.advance(10);
    expect(t.B.fs.has(F, 'a.bin.nuvok-part')).toBe(true);
    t.B.tm.clearForPeer('P');
    t.B.tm.scheduleDownloads('P', FID, [], await manifestOf(t.B.fs));
    await t.clock.advance(1_000);
    expect(same(t.B.fs.bytes(F, 'a.bin'), data)).toBe(true);
    expect(t.B.fs.has(F, 'a.bin.nuvok-part')).toBe(false);
    expect(t.B.logger.lines.filter((l) => l.level === 'error')).toEqual([]);
  });

  it('restarts from the beginning for a new version of the file', async () => {
    const u = pair();
    u.A.fs.put(F, 'g.bin', bytes(300_000));
    let n = 0;
    u.setTap((from, m) => (from === 'A' && m.type === 'chunk_data' && ++n >= 2 ? null : m));
    await u.pull();
    // The peer's file changes while the download is stuck; its next manifest says so.
    u.A.fs.put(F, 'g.bin', bytes(300_000, 5));
    u.setPeerManifest(await manifestOf(u.A.fs));
    u.setTap((_f, m) => m);
    await u.clock.advance(21_000);
    expect(requests(u.B).slice(5, 6)).toEqual([0]);
    expect(same(u.B.fs.bytes(F, 'g.bin'), bytes(300_000, 5))).toBe(true);
  });

  it('runs at most SLOTS_PER_FOLDER downloads per peer and folder, and 64 requests over them', async () => {
    const t = pair();
    for (let i = 0; i <= SLOTS_PER_FOLDER; i++) t.A.fs.put(F, `f${String(i).padStart(3, '0')}.txt`, `file ${i}`);
    t.setTap((from, m) => (from === 'B' ? null : m));
    await t.pull();
    await t.clock.advance(10);
    expect(t.B.tm.active.size).toBe(SLOTS_PER_FOLDER);
    // Files of one chunk each keep their one request, whatever the budget says.
    expect(requests(t.B)).toEqual(new Array(SLOTS_PER_FOLDER).fill(0));

    const u = pair();
    for (let i = 0; i < 6; i++) u.A.fs.put(F, `big${i}.bin`, bytes(20 * 65_536, i + 1));
    u.setTap((from, m) => (from === 'B' ? null : m));
    await u.pull();
    await u.clock.advance(10);
    // 16 each for the first four; the others still get one request each.
    expect(requests(u.B).length).toBe(66);
  });

  it('schedules from unchanged manifests as a full walk would: order, slots and the end of a hold', async () => {
    const t = pair({ slots: 4 });
    for (let i = 0; i < 7; i++) t.A.fs.put(F, `f${i}.txt`, `file ${i}`);
    const peer = await manifestOf(t.A.fs);
    const local = peer.slice(0, 1);
    const key = (i: number) => `P:${FID}:f${i}.txt`;
    t.B.tm.failedDownloads.set(key(2), { hash: peer[2].hash, updatedAt: peer[2].updatedAt, failedAt: t.clock.now() - 119_000 });
    t.setTap((from, m) => (from === 'B' ? null : m));
    const running = () => [...t.B.tm.active].map((k) => k.slice(-6, -4)).join(' ');
    t.B.tm.scheduleDownloads('P', FID, peer, local);
    expect(running()).toBe('f1 f3 f4 f5');
    // A freed slot goes to the earliest file still worth pulling, even one looked at before.
    t.B.tm.cleanup(key(1));
    t.B.tm.scheduleDownloads('P', FID, peer, local);
    expect(running()).toBe('f3 f4 f5 f1');
    t.B.tm.cleanup(key(3));
    await t.clock.advance(1_000);
    t.B.tm.scheduleDownloads('P', FID, peer, local);
    expect(running()).toBe('f4 f5 f1 f2');
    t.B.tm.cleanup(key(4));
    t.B.tm.scheduleDownloads('P', FID, peer, local);
    expect(running()).toBe('f5 f1 f2 f3');
  });

  it.each([
    ['Nu-Vok (do not delete).txt'],
    ['.nuvok-index.json'],
    ['.nuvok-index.json.old'],
    ['sub/big.bin.nuvok-part'],
    ['.nuvok-trash/secret~20250101-000000.txt'],
    ['../etc/passwd'],
    ['not-listed.txt'],
  ])('answers a request for %s with chunk_eof', async (path) => {
    const t = pair();
    t.A.fs.put(F, path.replace('../', 'x/'), 'secret');
    t.A.fs.put(F, path, 'secret');
    t.A.fs.getFiles = async () => [];
    await t.A.tm.handleChunkRequest('P', FID, path, 0, 65_536);
    expect(t.A.sent).toEqual([{ type: 'chunk_eof', folderId: FID, path, offset: 0 }]);
  });

  it('clamps an oversized chunk request to 64 KiB', async () => {
    const t = pair();
    t.A.fs.put(F, 'big.bin', bytes(1_000_000));
    await t.A.tm.handleChunkRequest('P', FID, 'big.bin', 0, 50_000_000);
    const read = t.A.fs.calls.find((c) => c.op === 'readFileChunk')!.args as { size: number };
    expect(read.size).toBe(65_536);
  });

  it('checks the folder at the start, at most once a second in between, and before the commit', async () => {
    const t = pair();
    t.A.fs.put(F, 'f.bin', bytes(40 * 65_536));
    // Each answer takes 400 ms: the download runs for over a second.
    t.setTap((from, m) => {
      if (from !== 'A' || m.type !== 'chunk_data') return m;
      t.clock.setTimeout(() => void t.B.tm.handleChunkData('P', FID, m.path, m.offset, m.base64Data ?? null, m.totalSize), 400);
      return null;
    });
    await t.pull();
    await t.clock.advance(5_000);
    expect(t.B.sent.filter((m) => m.type === 'transfer_ack')).toHaveLength(1);
    // Start, one recheck after a second, commit: not one per chunk (40).
    expect(t.B.trustReads).toBeGreaterThanOrEqual(3);
    expect(t.B.trustReads).toBeLessThanOrEqual(4);

    // A folder that turns unhealthy: writes stop within a second, nothing is committed.
    const u = pair();
    u.A.fs.put(F, 'f.bin', bytes(300 * 65_536));
    u.setTap((from, m) => {
      if (from !== 'A' || m.type !== 'chunk_data') return m;
      u.clock.setTimeout(() => void u.B.tm.handleChunkData('P', FID, m.path, m.offset, m.base64Data ?? null, m.totalSize), 200);
      return null;
    });
    await u.pull();
    await u.clock.advance(500);
    u.B.trusted = false;
    const writes = () => u.B.fs.calls.filter((c) => c.op === 'writeFileChunk').length;
    await u.clock.advance(1_000);
    const afterASecond = writes();
    await u.clock.advance(10_000);
    expect(writes()).toBe(afterASecond);
    expect(afterASecond).toBeLessThan(300);
    expect(u.B.fs.has(F, 'f.bin')).toBe(false);
    expect(u.B.logger.count('download paused — folder unhealthy')).toBe(1);
  }, 30_000);

  it.each([
    ['step by step', {}],
    ['in one host call', { wrapB: (fs: MemoryFs) => fs.enableByteChunks() }],
  ])('commits nothing into a folder that turned unhealthy after the last chunk, and commits without downloading again once it is back (%s)', async (_name, host) => {
    const t = pair(host);
    t.A.fs.put(F, 'f.bin', bytes(100_000));
    t.setTap((from, m) => {
      if (from === 'A' && m.type === 'chunk_data' && m.offset === 65_536) t.B.trusted = false;
      return m;
    });
    await t.pull();
    await t.clock.advance(100);
    expect(t.B.fs.has(F, 'f.bin')).toBe(false);
    expect(t.B.fs.has(F, 'f.bin.nuvok-part')).toBe(true);
    expect(t.B.sent.some((m) => m.type === 'transfer_ack')).toBe(false);
    t.B.trusted = true;
    t.setTap((_f, m) => m);
    await t.pull();
    await t.clock.advance(100);
    expect(same(t.B.fs.bytes(F, 'f.bin'), bytes(100_000))).toBe(true);
    expect(requests(t.B)).toEqual([0, 65_536]);
  });

  it.each([
    ['renames', (fs: MemoryFs): SyncFs => fs],
    ['copies', (fs: MemoryFs): SyncFs => without(fs, 'renameFile')],
  ])('a peer\'s end of file heard while a finished download is put in place (a request the channel repeated) leaves it be: a host that %s', async (_name, wrapB) => {
    const t = pair({ wrapB });
    t.A.fs.put(F, 'f.bin', bytes(100_000));
    let told = false;
    t.B.fs.fault = (op, _f, rel) => {
      if (op === 'hashFile' && rel === 'f.bin.nuvok-part' && !told) {
        told = true;
        void t.B.tm.finishOnEof('P', FID, 'f.bin');
      }
      return undefined;
    };
    await t.pull();
    await t.clock.advance(100);
    expect(told).toBe(true);
    expect(same(t.B.fs.bytes(F, 'f.bin'), bytes(100_000))).toBe(true);
    expect(t.B.fs.paths(F)).toEqual(['f.bin']);
    expect(t.B.logger.lines.filter((l) => l.level === 'error')).toEqual([]);
    expect(t.B.sent.some((m) => m.type === 'transfer_ack')).toBe(true);
  });

  it('a download started again while the partial file of its ended attempt is being removed waits for that removal', async () => {
    const t = pair();
    t.A.fs.put(F, 'f.txt', 'first version');
    t.B.fs.sleep = (ms) => new Promise((r) => t.clock.setTimeout(r, ms));
    t.B.fs.latency = (op) => (op === 'deleteFile' ? 15 : op === 'getFiles' ? 0 : 10);
    // The peer ends the first attempt (its file was being replaced); the new version is pulled at once.
    let ended = false;
    t.setTap((from, m) => {
      if (from !== 'A' || m.type !== 'chunk_data' || ended) return m;
      ended = true;
      return { type: 'chunk_eof', folderId: FID, path: 'f.txt', offset: 0 };
    });
    await t.pull();
    await t.clock.advance(1);
    expect(ended).toBe(true);
    t.A.fs.put(F, 'f.txt', 'second version');
    await t.pull();
    await t.clock.advance(5_000);
    expect(t.B.fs.text(F, 'f.txt')).toBe('second version');
    expect(t.B.fs.paths(F)).toEqual(['f.txt']);
    expect(t.B.logger.has('hash mismatch')).toBe(false);
    expect(t.B.logger.lines.filter((l) => l.level === 'error')).toEqual([]);
  });

  it('starts no download into a file while a peer\'s deletion is removing it, and pulls it once that ends', async () => {
    const t = pair();
    t.A.fs.put(F, 'f.txt', 'new version');
    t.B.fs.put(F, 'f.txt', 'old version', t.clock.now() - 100_000);
    let finish = () => {};
    const removal = t.B.tm.whileRemoving(F, 'f.txt', () => new Promise<void>((r) => (finish = r)));
    await t.pull();
    await t.clock.advance(1_000);
    expect(requests(t.B)).toEqual([]);
    t.B.fs.remove(F, 'f.txt');
    finish();
    await removal;
    await t.pull();
    await t.clock.advance(1_000);
    expect(t.B.fs.text(F, 'f.txt')).toBe('new version');
  });

  it('a chunk write of a download given up, still on its way to the disk, does not land in the partial file of the next download of that file', async () => {
    const t = pair();
    const v2 = bytes(3 * 65_536, 7);
    t.A.fs.put(F, 'f.bin', bytes(3 * 65_536, 1));
    // The first write (chunk 0 of the first version) is slower than the writes after it.
    let writes = 0;
    t.B.fs.sleep = (ms) => new Promise((r) => t.clock.setTimeout(r, ms));
    t.B.fs.latency = (op) => (op === 'writeFileChunk' ? (++writes === 1 ? 200 : 100) : 0);
    // The peer ends the first attempt while its first chunk is being written (its file was being replaced); the new version is pulled at once.
    await t.pull();
    await t.clock.advance(50);
    expect(writes).toBe(1);
    await t.B.tm.finishOnEof('P', FID, 'f.bin');
    t.A.fs.put(F, 'f.bin', v2);
    await t.pull();
    await t.clock.advance(5_000);
    expect(same(t.B.fs.bytes(F, 'f.bin'), v2)).toBe(true);
    expect(t.B.logger.has('hash mismatch')).toBe(false);
    expect(t.B.fs.paths(F)).toEqual(['f.bin']);
  });

  // One chunk write fails, so the partial file is removed, while the next is still on its way; it lands after the removal and makes the file again, which then cannot be removed.
  it('a partial file a late chunk write makes again after the download was given up stays on record', async () => {
    let partials!: PartialFiles;
    let removed!: () => void;
    const removal = new Promise<void>((r) => (removed = r));
    const t = pair({
      partialsOfB: (clock) => (partials = new PartialFiles({ kv: new MemoryKv(), clock, logger: new RecordingLogger() })),
      wrapB: (fs) => {
        const write = fs.writeFileChunk;
        const del = fs.deleteFile;
        let deletes = 0;
        fs.writeFileChunk = async (req) => {
          if (req.offset === 65_536) return false;
          if (req.offset === 131_072) await removal;
          return write(req);
        };
        fs.deleteFile = async (ref) => {
          if (++deletes > 1) return false;
          const ok = await del(ref);
          removed();
          return ok;
        };
        return fs;
      },
    });
    t.A.fs.put(F, 'f.bin', bytes(150_000));
    await t.pull();
    await t.clock.advance(10);
    expect(t.B.logger.has('failed writing file chunk')).toBe(true);
    expect(t.B.fs.has(F, 'f.bin.nuvok-part')).toBe(true);
    expect(Object.keys(partials.snapshot(F) ?? {})).toEqual(['f.bin']);
  });

  it('pulls nothing into a folder whose state file is not read yet (a file deleted meanwhile would come back), and pulls once it is', async () => {
    const t = pair();
    t.A.fs.put(F, 'f.txt', 'offered');
    t.B.hydrated = false;
    await t.pull();
    await t.clock.advance(100);
    expect(requests(t.B)).toEqual([]);
    t.B.hydrated = true;
    await t.pull();
    await t.clock.advance(100);
    expect(t.B.fs.text(F, 'f.txt')).toBe('offered');
  });

  it('announces the folders a download makes as our own change, once per folder', async () => {
    const t = pair();
    const echoes: string[] = [];
    (t.B.tm as unknown as { ctx: { scanner: { expectEcho: (f: string, p: string) => void } } }).ctx.scanner.expectEcho = (_f, p) => void echoes.push(p);
    t.A.fs.put(F, 'top.txt', 'a');
    t.A.fs.put(F, 'docs/2024/a.txt', 'b');
    t.A.fs.put(F, 'docs/2024/b.txt', 'c');
    t.A.fs.put(F, 'docs/c.txt', 'd');
    await t.pull();
    await t.clock.advance(100);
    expect(echoes.filter((p) => !p.endsWith('.txt')).sort()).toEqual(['docs', 'docs/2024']);
  });

  it('refuses to serve from a receive_only folder and pauses downloads into an unhealthy one', async () => {
    const t = pair();
    t.A.fs.put(F, 'a.txt', 'a');
    t.A.mode = 'receive_only';
    await t.A.tm.handleChunkRequest('P', FID, 'a.txt', 0, 65_536);
    expect(t.A.sent.at(-1)?.type).toBe('chunk_eof');
    t.A.mode = 'send_receive';
    t.B.trusted = false;
    await t.pull();
    await t.pull();
    expect(requests(t.B)).toEqual([]);
    expect(t.B.logger.count('download paused — folder unhealthy')).toBe(1);
  });
});
