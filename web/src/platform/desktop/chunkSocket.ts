// File chunks as raw bytes on the shell's loopback WebSocket: no Base64 on
// either side and no JSON around the bytes. The shell answers the messages of
// one socket one at a time, so requests are spread over a few sockets, each
// opened when the ones there are all have something in flight, and again after
// it closes; requests sent meanwhile wait for it. A request in flight when its
// socket closes fails, and failures reject with the native error text, as
// commands do.
import type { ChunkBytesWrite, ChunkRequest, FilePlacement, PlacementResult } from '../hostBridge';

/** The part of a WebSocket this uses. */
export interface ChunkSocketLike {
  binaryType: string;
  readonly readyState: number;
  // Handlers are set here, never called: their events can stay unnamed.
  onopen: ((event: never) => void) | null;
  onmessage: ((event: never) => void) | null;
  onclose: ((event: never) => void) | null;
  onerror: ((event: never) => void) | null;
  send(data: Uint8Array<ArrayBuffer>): void;
  close(): void;
}

export interface ChunkBytePath {
  read(request: ChunkRequest): Promise<Uint8Array | null>;
  write(request: ChunkBytesWrite): Promise<boolean>;
  place(request: FilePlacement): Promise<PlacementResult>;
}

// Answer kinds, as the shell sends them.
const BYTES = 0;
const NONE = 1;
const WRITTEN = 2;
const ERROR = 3;
const PLACED = 4;
const HASH_MISMATCH = 5;
const TARGET_CHANGED = 6;
const OPEN = 1;

/**
 * Sockets at most. Putting a small file in place waits for the disk (the
 * content and its name made durable), so one socket would queue every other
 * request behind it. Placing 4,000 files of 4 KiB from 1, 4, 8 and 16 threads
 * went at 1,420, 1,708, 1,547 and 1,588 files/s: past four the disk is the
 * limit, but with 256 downloads at once between two programs 16 sockets did
 * no worse than 8 and leave room for the reads served beside the places.
 */
export const CHUNK_SOCKETS = 16;

export const CHUNK_SOCKET_CLOSED = 'the chunk connection closed';

interface Waiting {
  resolve(answer: { kind: number; payload: Uint8Array }): void;
  reject(reason: string): void;
}

/** One socket with its requests in flight and those waiting for it to open. */
interface Lane {
  socket: ChunkSocketLike | null;
  queued: Uint8Array<ArrayBuffer>[];
  waiting: Map<number, Waiting>;
}

export function createChunkSocket(url: string, openSocket: (url: string) => ChunkSocketLike, sockets = CHUNK_SOCKETS): ChunkBytePath {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const lanes: Lane[] = [];
  let nextId = 1;

  const fail = (lane: Lane, closed: ChunkSocketLike) => {
    if (lane.socket !== closed) return;
    lane.socket = null;
    lane.queued = [];
    const failed = [...lane.waiting.values()];
    lane.waiting.clear();
    for (const w of failed) w.reject(CHUNK_SOCKET_CLOSED);
  };

  const connect = (lane: Lane) => {
    const s = openSocket(url);
    s.binaryType = 'arraybuffer';
    s.onopen = () => {
      for (const message of lane.queued) s.send(message);
      lane.queued = [];
    };
    s.onmessage = ({ data }: { data: unknown }) => {
      if (!(data instanceof ArrayBuffer) || data.byteLength < 5) return;
      const id = new DataView(data).getUint32(0, true);
      const w = lane.waiting.get(id);
      if (!w) return;
      lane.waiting.delete(id);
      w.resolve({ kind: new DataView(data).getUint8(4), payload: new Uint8Array(data, 5) });
    };
    s.onclose = () => fail(lane, s);
    s.onerror = () => {
      fail(lane, s);
      s.close();
    };
    return s;
  };

  /** The lane with the least in flight; a new one while all have something and there is room. */
  const pickLane = (): Lane => {
    let best: Lane | undefined;
    for (const lane of lanes) if (!best || lane.waiting.size < best.waiting.size) best = lane;
    if (best && (best.waiting.size === 0 || lanes.length >= sockets)) return best;
    const lane: Lane = { socket: null, queued: [], waiting: new Map() };
    lanes.push(lane);
    return lane;
  };

  // A socket copies what it is given to send, so messages sent at once are built
  // in one buffer kept for the purpose: no 64 KiB allocation per chunk.
  let scratch = new Uint8Array(new ArrayBuffer(0));
  const build = (into: Uint8Array<ArrayBuffer> | null, id: number, headBytes: Uint8Array, data?: Uint8Array): Uint8Array<ArrayBuffer> => {
    const size = 8 + headBytes.length + (data?.length ?? 0);
    const message = into ? into.subarray(0, size) : new Uint8Array(size);
    const view = new DataView(message.buffer, message.byteOffset);
    view.setUint32(0, id, true);
    view.setUint32(4, headBytes.length, true);
    message.set(headBytes, 8);
    if (data) message.set(data, 8 + headBytes.length);
    return message;
  };

  const ask = (head: Record<string, unknown>, data?: Uint8Array) => {
    const id = nextId;
    nextId = nextId >= 0xffffffff ? 1 : nextId + 1;
    const headBytes = encoder.encode(JSON.stringify(head));
    return new Promise<{ kind: number; payload: Uint8Array }>((resolve, reject) => {
      const lane = pickLane();
      lane.waiting.set(id, { resolve, reject });
      const socket = (lane.socket ??= connect(lane));
      if (socket.readyState !== OPEN) return void lane.queued.push(build(null, id, headBytes, data));
      const size = 8 + headBytes.length + (data?.length ?? 0);
      if (scratch.length < size) scratch = new Uint8Array(Math.max(size, scratch.length * 2));
      socket.send(build(scratch, id, headBytes, data));
    }).then(({ kind, payload }) => {
      if (kind === ERROR) return Promise.reject(decoder.decode(payload));
      return { kind, payload };
    });
  };

  const unexpected = (kind: number) => Promise.reject(`unexpected chunk answer ${kind}`);

  return {
    async read({ folderPath, relativePath, offset, size }) {
      const { kind, payload } = await ask({ op: 'read', folderPath, relativePath, offset, size });
      if (kind === NONE) return null;
      if (kind !== BYTES) return unexpected(kind);
      return payload;
    },
    async write({ folderPath, relativePath, offset, data, totalSize }) {
      const { kind } = await ask({ op: 'write', folderPath, relativePath, offset, totalSize }, data);
      if (kind !== WRITTEN) return unexpected(kind);
      return true;
    },
    async place({ folderPath, relativePath, partPath, hash, expected, data }) {
      const { kind, payload } = await ask({ op: 'place', folderPath, relativePath, partPath, hash, expected, write: data !== undefined }, data);
      if (kind === PLACED) return { placed: true };
      if (kind === TARGET_CHANGED) return { placed: false, reason: 'changed' };
      if (kind === HASH_MISMATCH) return { placed: false, reason: 'hash', computed: decoder.decode(payload) };
      return unexpected(kind);
    },
  };
}
