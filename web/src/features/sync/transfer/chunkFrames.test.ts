import { describe, expect, it } from 'vitest';
import { makeWorld, ID_A, type World } from '../core/testing/twoDevices';
import type { FsOp } from '../core/testing/memoryFs';
import { CAP_BINARY_CHUNKS, decodeChannelMessage, encodeFrame } from '../link/messages';
import type { FakeChannel } from '../link/testing/fakeRtc';

const bytes = (n: number, seed: number) => new Uint8Array(n).map((_, i) => (i * seed + 1) & 0xff);
const same = (a?: Uint8Array, b?: Uint8Array) => !!a && !!b && Buffer.from(a).equals(Buffer.from(b));

/** Frames seen on the channel, by the device that sent them. */
function watchFrames(w: World, opts: { oldPeer: boolean }) {
  const ends = new Map<FakeChannel, string>();
  const frames = { A: [] as Array<string | ArrayBuffer>, B: [] as Array<string | ArrayBuffer> };
  w.net.tamper = (data, from) => {
    if (typeof data === 'string' && data.startsWith('{"type":"hello"')) ends.set(from, JSON.parse(data).deviceId === ID_A ? 'A' : 'B');
    const by = ends.get(from) as 'A' | 'B' | undefined;
    if (by) frames[by].push(data);
    if (!opts.oldPeer || typeof data !== 'string' || !data.startsWith('{"type":"hello"')) return data;
    // A peer of the earlier make neither lists binary chunks nor reads the capability from the other side.
    const hello = JSON.parse(data);
    return JSON.stringify({ ...hello, caps: hello.caps.filter((c: string) => c !== CAP_BINARY_CHUNKS) });
  };
  const chunks = (by: 'A' | 'B') =>
    frames[by].map((f) => ({ binary: typeof f !== 'string', msg: decodeChannelMessage(f) })).filter((f) => f.msg?.type === 'chunk_data');
  return { chunks };
}

describe('chunk frames under the hello capability', () => {
  it.each([
    ['both list binary chunks', false],
    ['one side is of the earlier make', true],
  ])('%s: files go both ways, as binary frames only between two that read them', async (_name, oldPeer) => {
    // B's host moves chunk bytes without Base64; A's only has the Base64 calls.
    const w = makeWorld(() => 0.5, (fs) => fs.enableByteChunks());
    const seen = watchFrames(w, { oldPeer });
    const toB = bytes(200_000, 3);
    const toA = bytes(70_000, 5);
    w.a.fs.put(w.a.path, 'from-a.bin', toB);
    w.b.fs.put(w.b.path, 'from-b.bin', toA);
    w.a.bind();
    w.b.bind();
    w.connect();
    expect(await w.settle(60_000)).toBe(true);
    expect(same(w.b.fs.bytes(w.b.path, 'from-a.bin'), toB)).toBe(true);
    expect(same(w.a.fs.bytes(w.a.path, 'from-b.bin'), toA)).toBe(true);
    const fromA = seen.chunks('A');
    const fromB = seen.chunks('B');
    expect(fromA.length).toBe(4);
    expect(fromB.length).toBe(2);
    for (const c of [...fromA, ...fromB]) expect(c.binary).toBe(!oldPeer);
    // The chunk calls of the two files (state files and markers go their own way).
    const chunkCalls = (op: FsOp) => w.b.fs.calls.filter((c) => c.op === op && /^from-[ab]\.bin/.test((c.args as { relativePath: string }).relativePath)).length;
    if (oldPeer) {
      // Exactly the text an earlier peer reads: keys in their order, Base64 bytes.
      for (const c of [...fromA, ...fromB]) expect(Object.keys(c.msg!)).toEqual(['type', 'folderId', 'path', 'offset', 'base64Data', 'totalSize']);
      expect(chunkCalls('writeFileChunkBytes')).toBe(0);
    } else {
      // Bytes all the way on B: read and written without Base64.
      expect(chunkCalls('readFileChunkBytes')).toBe(2);
      expect(chunkCalls('writeFileChunkBytes')).toBe(4);
    }
  }, 30_000);

  it('encodes a chunk as a binary frame and back, and drops frames that are not one', () => {
    const data = bytes(65_536, 7);
    const frame = encodeFrame({ type: 'chunk_data', folderId: 7, path: 'dir/ä.bin', offset: 65_536, base64Data: Buffer.from(data).toString('base64'), totalSize: 200_000 }, true);
    expect(frame).toBeInstanceOf(Uint8Array);
    const back = decodeChannelMessage((frame as Uint8Array).slice().buffer)!;
    expect(back).toMatchObject({ type: 'chunk_data', folderId: 7, path: 'dir/ä.bin', offset: 65_536, totalSize: 200_000 });
    expect(same(back.data as Uint8Array, data)).toBe(true);
    // Built in a kept buffer, frames decode the same, and the buffer serves the next one.
    const scratch = { buffer: new Uint8Array(0) };
    const first = encodeFrame({ type: 'chunk_data', folderId: 7, path: 'b', offset: 0, data, totalSize: 65_536 }, true, scratch) as Uint8Array;
    expect(same(decodeChannelMessage(first.slice().buffer)!.data as Uint8Array, data)).toBe(true);
    const second = encodeFrame({ type: 'chunk_data', folderId: 7, path: 'b', offset: 0, data: data.subarray(0, 9), totalSize: 9 }, true, scratch) as Uint8Array;
    expect(second.buffer).toBe(first.buffer);
    expect(decodeChannelMessage(second.slice().buffer)).toMatchObject({ path: 'b', totalSize: 9, data: data.subarray(0, 9) });
    const text = encodeFrame({ type: 'chunk_data', folderId: 7, path: 'a', offset: 0, data: data.subarray(0, 3), totalSize: 3 }, false);
    expect(text).toBe(`{"type":"chunk_data","folderId":7,"path":"a","offset":0,"base64Data":"${Buffer.from(data.subarray(0, 3)).toString('base64')}","totalSize":3}`);
    const head = new TextEncoder().encode('{"type":"chunk_data"}');
    const framed = (length: number, body: Uint8Array) => {
      const f = new Uint8Array(4 + body.length);
      new DataView(f.buffer).setUint32(0, length);
      f.set(body, 4);
      return f.buffer;
    };
    for (const bad of [new ArrayBuffer(2), framed(head.length + 1, head), framed(3, new TextEncoder().encode('[1]')), framed(2, new Uint8Array([0xff, 0xfe])), new Blob(['x'])]) {
      expect(decodeChannelMessage(bad)).toBeNull();
    }
  });
});
