import { describe, expect, it } from 'vitest';
import { FakeNativeHost } from '../testing/fakeNativeHost';
import { CHUNK_SOCKET_CLOSED, createChunkSocket, type ChunkSocketLike } from './chunkSocket';
import { createDesktopBridge } from './desktopBridge';

const URL = 'ws://127.0.0.1:4000/secret/chunks';

const le32 = (v: number) => {
  const out = new Uint8Array(4);
  new DataView(out.buffer).setUint32(0, v, true);
  return out;
};
const joined = (parts: Uint8Array[]) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
};
const answerBytes = (id: number, kind: number, payload: Uint8Array | string = new Uint8Array()) =>
  joined([le32(id), new Uint8Array([kind]), typeof payload === 'string' ? new TextEncoder().encode(payload) : payload]);

/** The shell's side of one socket: a batch is answered in one message once each of its requests has its answer. */
class FakeSocket implements ChunkSocketLike {
  binaryType = 'blob';
  readyState = 0;
  onopen: ((event: never) => void) | null = null;
  onmessage: ((event: never) => void) | null = null;
  onclose: ((event: never) => void) | null = null;
  onerror: ((event: never) => void) | null = null;
  readonly sent: Array<{ id: number; head: Record<string, unknown>; data: Uint8Array }> = [];
  /** The ids of each message, in the order sent. */
  readonly messages: number[][] = [];
  private readonly answers = new Map<number, Uint8Array>();
  constructor(readonly url: string) {}
  send(message: Uint8Array<ArrayBuffer>) {
    const view = new DataView(message.buffer, message.byteOffset, message.byteLength);
    const items: Uint8Array[] = [];
    if (view.getUint32(0, true) !== 0) items.push(message.slice());
    else for (let at = 4; at < message.length; at += 4 + view.getUint32(at, true)) items.push(message.slice(at + 4, at + 4 + view.getUint32(at, true)));
    for (const item of items) {
      const v = new DataView(item.buffer);
      const headLength = v.getUint32(4, true);
      const head = JSON.parse(new TextDecoder().decode(item.subarray(8, 8 + headLength)));
      this.sent.push({ id: v.getUint32(0, true), head, data: item.slice(8 + headLength) });
    }
    this.messages.push(this.sent.slice(this.sent.length - items.length).map((m) => m.id));
  }
  close() {
    this.readyState = 3;
    this.onclose?.({} as never);
  }
  open() {
    this.readyState = 1;
    this.onopen?.({} as never);
  }
  answer(id: number, kind: number, payload: Uint8Array | string = new Uint8Array()) {
    const group = this.messages.find((ids) => ids.includes(id));
    if (!group || group.length === 1) return this.deliver(answerBytes(id, kind, payload));
    this.answers.set(id, answerBytes(id, kind, payload));
    if (!group.every((i) => this.answers.has(i))) return;
    this.deliver(joined([le32(0), new Uint8Array([7]), ...group.flatMap((i) => [le32(this.answers.get(i)!.length), this.answers.get(i)!])]));
  }
  deliver(bytes: Uint8Array) {
    this.onmessage?.({ data: bytes.slice().buffer } as never);
  }
}

function setup(lanes = 1) {
  const sockets: FakeSocket[] = [];
  const path = createChunkSocket(
    URL,
    (url) => {
      sockets.push(new FakeSocket(url));
      return sockets[sockets.length - 1];
    },
    lanes,
  );
  return { sockets, path };
}

const file = { folderPath: '/home/u/Docs', relativePath: 'a/ü b.bin' };

describe('chunk socket', () => {
  it('opens one socket on first use and sends what waited once it is open', async () => {
    const { sockets, path } = setup();
    const read = path.read({ ...file, offset: 65536, size: 100 });
    const whole = new Uint8Array([9, 8, 7, 6, 5]);
    const write = path.write({ ...file, offset: 2, data: whole.subarray(2, 4), totalSize: 5 });
    expect(sockets).toHaveLength(1);
    expect(sockets[0].url).toBe(URL);
    expect(sockets[0].binaryType).toBe('arraybuffer');
    expect(sockets[0].sent).toHaveLength(0);
    sockets[0].open();
    const [r, w] = sockets[0].sent;
    expect(r.head).toEqual({ op: 'read', ...file, offset: 65536, size: 100 });
    expect(r.data).toHaveLength(0);
    expect(w.head).toEqual({ op: 'write', ...file, offset: 2, totalSize: 5 });
    expect(Array.from(w.data)).toEqual([7, 6]);
    // Answers in any order, matched by id.
    sockets[0].answer(w.id, 2);
    sockets[0].answer(r.id, 0, new Uint8Array([1, 2, 3, 4]));
    expect(await write).toBe(true);
    expect(await read).toEqual(new Uint8Array([1, 2, 3, 4]));
    void path.read({ ...file, offset: 0, size: 100 });
    expect(sockets).toHaveLength(1);
    expect(sockets[0].sent).toHaveLength(3);
  });

  it('spreads requests over a few sockets, each taking the next while it is free', async () => {
    const { sockets, path } = setup(2);
    const first = path.read({ ...file, offset: 0, size: 100 });
    const second = path.read({ ...file, offset: 1, size: 100 });
    const third = path.read({ ...file, offset: 2, size: 100 });
    expect(sockets).toHaveLength(2);
    for (const s of sockets) s.open();
    expect(sockets.map((s) => s.sent.map((m) => m.head.offset))).toEqual([[0, 2], [1]]);
    sockets[1].answer(sockets[1].sent[0].id, 0, new Uint8Array([1]));
    expect(await second).toEqual(new Uint8Array([1]));
    // The freed socket takes the next request; a closing one fails only its own.
    const fourth = path.read({ ...file, offset: 3, size: 100 });
    expect(sockets[1].sent).toHaveLength(2);
    sockets[0].close();
    await expect(first).rejects.toBe(CHUNK_SOCKET_CLOSED);
    await expect(third).rejects.toBe(CHUNK_SOCKET_CLOSED);
    sockets[1].answer(sockets[1].sent[1].id, 1);
    expect(await fourth).toBeNull();
  });

  it('gathers the requests made while its message is in flight into one batch, within a byte cap', async () => {
    const { sockets, path } = setup();
    const first = path.read({ ...file, offset: 0, size: 100 });
    const socket = sockets[0];
    socket.open();
    const reads = Array.from({ length: 20 }, (_, i) => path.read({ ...file, offset: i * 65536, size: 65536 }));
    // The first in flight alone; the rest wait, then go as batches of what fits in a mebibyte of answers.
    expect(socket.messages.map((m) => m.length)).toEqual([1]);
    socket.answer(socket.messages[0][0], 1);
    expect(await first).toBeNull();
    expect(socket.messages.map((m) => m.length)).toEqual([1, 15]);
    for (const id of socket.messages[1]) socket.answer(id, 0, new Uint8Array([id & 0xff]));
    expect(socket.messages.map((m) => m.length)).toEqual([1, 15, 5]);
    const batched = await Promise.all(reads.slice(0, 15));
    expect(batched.map((b) => b![0])).toEqual(socket.messages[1].map((id) => id & 0xff));
    // A batch the shell cannot take apart fails all of it, with its text; the socket goes on.
    socket.deliver(answerBytes(0, 3, 'chunk batch cannot be taken apart'));
    for (const r of reads.slice(15)) await expect(r).rejects.toBe('chunk batch cannot be taken apart');
    const after = path.write({ ...file, offset: 0, data: new Uint8Array([1]), totalSize: 1 });
    socket.answer(socket.sent[socket.sent.length - 1].id, 2);
    expect(await after).toBe(true);
  });

  it('puts reads of a few bytes on a socket of their own, never behind the others', async () => {
    const { sockets, path } = setup(1);
    const slow = path.place({ ...file, partPath: 'p', hash: 'ab'.repeat(32), expected: null, data: new Uint8Array([1]) });
    const quick = [path.read({ ...file, offset: 0, size: 1 }), path.read({ ...file, offset: 0, size: 64 })];
    expect(sockets).toHaveLength(2);
    for (const s of sockets) s.open();
    expect(sockets[1].sent.map((m) => m.head.size)).toEqual([1, 64]);
    sockets[1].answer(sockets[1].sent[0].id, 0, new Uint8Array([7]));
    sockets[1].answer(sockets[1].sent[1].id, 1);
    expect(await quick[0]).toEqual(new Uint8Array([7]));
    expect(await quick[1]).toBeNull();
    sockets[0].answer(sockets[0].sent[0].id, 4);
    expect(await slow).toEqual({ placed: true });
  });

  it('places a file: its bytes, the hashes and the outcome the shell answers', async () => {
    const { sockets, path } = setup();
    const request = { ...file, partPath: 'a/ü b.bin.part', hash: 'ab'.repeat(32), expected: null };
    const outcomes = [
      path.place({ ...request, data: new Uint8Array([1, 2]) }),
      path.place({ ...request, expected: 'cd'.repeat(32), keepAs: '.nuvok-trash/a/ü b~20250102-030405.bin' }),
      path.place(request),
      path.place(request),
    ];
    sockets[0].open();
    const [withBytes, afterChunks] = sockets[0].sent;
    expect(withBytes.head).toEqual({ op: 'place', ...request, write: true });
    expect(Array.from(withBytes.data)).toEqual([1, 2]);
    expect(afterChunks.head).toEqual({ op: 'place', ...request, expected: 'cd'.repeat(32), keepAs: '.nuvok-trash/a/ü b~20250102-030405.bin', write: false });
    expect(afterChunks.data).toHaveLength(0);
    sockets[0].answer(sockets[0].sent[0].id, 4);
    sockets[0].answer(sockets[0].sent[1].id, 5, 'ef'.repeat(32));
    sockets[0].answer(sockets[0].sent[2].id, 6);
    sockets[0].answer(sockets[0].sent[3].id, 3, 'the partial file is missing');
    expect(await outcomes[0]).toEqual({ placed: true });
    expect(await outcomes[1]).toEqual({ placed: false, reason: 'hash', computed: 'ef'.repeat(32) });
    expect(await outcomes[2]).toEqual({ placed: false, reason: 'changed' });
    await expect(outcomes[3]).rejects.toBe('the partial file is missing');
  });

  it('answers null for no chunk and rejects with the native text', async () => {
    const { sockets, path } = setup();
    const none = path.read({ ...file, offset: 0, size: 100 });
    const refused = path.write({ ...file, offset: 0, data: new Uint8Array([1]), totalSize: 1 });
    sockets[0].open();
    sockets[0].answer(sockets[0].sent[0].id, 1);
    sockets[0].answer(sockets[0].sent[1].id, 3, 'Path traversal detected');
    expect(await none).toBeNull();
    await expect(refused).rejects.toBe('Path traversal detected');
  });

  it('fails what is in flight when the socket closes, and opens a new one for the next request', async () => {
    const { sockets, path } = setup();
    const lost = path.read({ ...file, offset: 0, size: 100 });
    sockets[0].open();
    // A stray answer for no request is ignored.
    sockets[0].answer(999, 0, new Uint8Array([1]));
    sockets[0].onerror?.({} as never);
    await expect(lost).rejects.toBe(CHUNK_SOCKET_CLOSED);
    const next = path.read({ ...file, offset: 0, size: 100 });
    expect(sockets).toHaveLength(2);
    sockets[1].open();
    sockets[1].answer(sockets[1].sent[0].id, 0, new Uint8Array([5]));
    expect(await next).toEqual(new Uint8Array([5]));
  });
});

describe('desktop bridge byte methods', () => {
  function bridgeWithSocket() {
    const host = new FakeNativeHost();
    Object.assign(host, { chunkSocketUrl: () => URL });
    const sockets: FakeSocket[] = [];
    const WebSocket = class extends FakeSocket {
      constructor(url: string) {
        super(url);
        sockets.push(this);
      }
    };
    return { host, sockets, bridge: createDesktopBridge(host, { WebSocket }) };
  }

  it('sends chunks through the socket, and once through the commands when the socket closes under them', async () => {
    const { host, sockets, bridge } = bridgeWithSocket();
    host.replies.set('read_file_chunk', () => 'AQID');
    host.replies.set('write_file_chunk', () => true);
    const read = bridge.readFileChunkBytes!({ ...file, offset: 0, size: 3 });
    const write = bridge.writeFileChunkBytes!({ ...file, offset: 3, data: new Uint8Array([4, 5]), totalSize: 5 });
    for (const s of sockets) s.open();
    expect(sockets.flatMap((s) => s.sent)).toHaveLength(2);
    for (const s of [...sockets]) s.close();
    expect(await read).toEqual(new Uint8Array([1, 2, 3]));
    expect(await write).toBe(true);
    expect(host.calls).toEqual([
      { command: 'read_file_chunk', args: { ...file, offset: 0, size: 3 } },
      { command: 'write_file_chunk', args: { ...file, offset: 3, totalSize: 5, base64Data: 'BAU=' } },
    ]);
    // A refusal of the shell stays a refusal.
    const refused = bridge.readFileChunkBytes!({ ...file, offset: 0, size: 3 });
    const again = sockets[sockets.length - 1];
    again.open();
    again.answer(again.sent[0].id, 3, 'Path traversal detected');
    await expect(refused).rejects.toBe('Path traversal detected');
    expect(host.calls).toHaveLength(2);
  });

  it.each([
    ['the shell serves chunks', 'ws://127.0.0.1:1/s/chunks', FakeSocket, true],
    ['the endpoint is not running', '', FakeSocket, false],
    ['the window has no WebSocket', 'ws://127.0.0.1:1/s/chunks', undefined, false],
    ['the shell predates the endpoint', undefined, FakeSocket, false],
  ])('are offered only when %s', (_name, chunkSocketUrl, WebSocket, offered) => {
    const host = new FakeNativeHost();
    if (chunkSocketUrl !== undefined) Object.assign(host, { chunkSocketUrl: () => chunkSocketUrl });
    const bridge = createDesktopBridge(host, { WebSocket });
    expect(typeof bridge.readFileChunkBytes === 'function').toBe(offered);
    expect(typeof bridge.writeFileChunkBytes === 'function').toBe(offered);
    expect(typeof bridge.placeFile === 'function').toBe(offered);
  });
});
