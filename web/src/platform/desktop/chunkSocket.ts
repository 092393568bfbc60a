// File chunks as raw bytes on the shell's loopback WebSocket: no Base64 on
// either side and no JSON around the bytes. The shell answers the messages of
// one socket one at a time, so requests are spread over a few sockets, each
// opened when the ones there are all busy, and again after it closes. A socket
// has one message in flight: requests made meanwhile gather and go together
// as one batch once it is answered (each message costs the browser's network
// code far more than its bytes, so thousands of small files go in a few
// hundred messages). A request in flight or gathered when its socket closes
// fails, and failures reject with the native error text, as commands do.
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
const BATCH = 7;
const OPEN = 1;
/** The id of a batch: no single request has it. */
const BATCH_ID = 0;
/** A batch carries at most this much, asked for or sent: a batch of chunk reads stays a few answers. */
export const BATCH_BYTES = 1 << 20;
/**
 * ...and at most this many requests: its answers come back together, and
 * putting a file in place waits for the disk twice, so a long batch would
 * hold its first answers back for as long as the whole batch takes.
 */
export const BATCH_REQUESTS = 16;
/**
 * Reads of at most this many bytes (the check that a folder's marker is there,
 * asked before every download starts and commits) have a socket of their own:
 * behind a batch of files being put in place they would wait for the disk.
 */
export const QUICK_READ_BYTES = 64;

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
const NO_ANSWER = 'the chunk batch came back without this answer';

interface Waiting {
  resolve(answer: { kind: number; payload: Uint8Array }): void;
  reject(reason: string): void;
}

/** One request as it goes out: its id, its bytes, and what it carries either way. */
interface Item {
  id: number;
  head: Uint8Array;
  data?: Uint8Array;
  weight: number;
}

/** One socket: the ids of its message in flight, the batches gathered for it, and every request not answered yet. */
interface Lane {
  socket: ChunkSocketLike | null;
  inFlight: number[] | null;
  gathered: { items: Item[]; weight: number }[];
  waiting: Map<number, Waiting>;
}

export function createChunkSocket(url: string, openSocket: (url: string) => ChunkSocketLike, sockets = CHUNK_SOCKETS): ChunkBytePath {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const lanes: Lane[] = [];
  let quickLane: Lane | undefined;
  let nextId = 1;

  const fail = (lane: Lane, closed: ChunkSocketLike) => {
    if (lane.socket !== closed) return;
    lane.socket = null;
    lane.inFlight = null;
    lane.gathered = [];
    const failed = [...lane.waiting.values()];
    lane.waiting.clear();
    for (const w of failed) w.reject(CHUNK_SOCKET_CLOSED);
  };

  const settle = (lane: Lane, id: number, kind: number, payload: Uint8Array) => {
    const w = lane.waiting.get(id);
    if (!w) return;
    lane.waiting.delete(id);
    w.resolve({ kind, payload });
  };

  /** An answer to the lane's message in flight: one request's, or a batch's (or its refusal, which fails all of it). */
  const onAnswer = (lane: Lane, data: ArrayBuffer) => {
    const view = new DataView(data);
    const id = view.getUint32(0, true);
    const kind = view.getUint8(4);
    const sent = lane.inFlight;
    if (!sent) return;
    if (id !== BATCH_ID) {
      if (sent.length !== 1 || sent[0] !== id) return;
      settle(lane, id, kind, new Uint8Array(data, 5));
    } else {
      if (sent.length < 2) return;
      if (kind === BATCH) {
        for (let at = 5; at + 4 <= data.byteLength; ) {
          const size = view.getUint32(at, true);
          if (size < 5 || at + 4 + size > data.byteLength) break;
          settle(lane, view.getUint32(at + 4, true), view.getUint8(at + 8), new Uint8Array(data, at + 9, size - 5));
          at += 4 + size;
        }
      }
      const refusal = kind === BATCH ? encoder.encode(NO_ANSWER) : new Uint8Array(data, 5);
      for (const left of sent) settle(lane, left, ERROR, refusal);
    }
    lane.inFlight = null;
    sendNext(lane);
  };

  const connect = (lane: Lane) => {
    const s = openSocket(url);
    s.binaryType = 'arraybuffer';
    s.onopen = () => sendNext(lane);
    s.onmessage = ({ data }: { data: unknown }) => {
      if (data instanceof ArrayBuffer && data.byteLength >= 5) onAnswer(lane, data);
    };
    s.onclose = () => fail(lane, s);
    s.onerror = () => {
      fail(lane, s);
      s.close();
    };
    return s;
  };

  const busy = (lane: Lane) => lane.inFlight !== null || lane.socket?.readyState !== OPEN;

  const newLane = (): Lane => ({ socket: null, inFlight: null, gathered: [], waiting: new Map() });

  /** A free socket; a new one while all are busy and there is room; else the one with least gathered. */
  const pickLane = (quick: boolean): Lane => {
    if (quick) return (quickLane ??= newLane());
    let best: Lane | undefined;
    for (const lane of lanes) {
      if (!busy(lane)) return lane;
      if (!best || lane.gathered.length < best.gathered.length) best = lane;
    }
    if (best && lanes.length >= sockets) return best;
    const lane = newLane();
    lanes.push(lane);
    return lane;
  };

  // A socket copies what it is given to send, so messages are built in one
  // buffer kept for the purpose: no 64 KiB allocation per chunk.
  let scratch = new Uint8Array(new ArrayBuffer(0));
  const put = (into: Uint8Array<ArrayBuffer>, at: number, item: Item): number => {
    const view = new DataView(into.buffer, into.byteOffset);
    view.setUint32(at, item.id, true);
    view.setUint32(at + 4, item.head.length, true);
    into.set(item.head, at + 8);
    if (item.data) into.set(item.data, at + 8 + item.head.length);
    return at + 8 + item.head.length + (item.data?.length ?? 0);
  };
  const itemSize = (item: Item) => 8 + item.head.length + (item.data?.length ?? 0);

  /** The lane's next gathered batch goes out: one request as itself, several as a batch. */
  const sendNext = (lane: Lane) => {
    const socket = lane.socket;
    const next = lane.gathered.shift();
    if (!socket || socket.readyState !== OPEN || lane.inFlight || !next) {
      if (next) lane.gathered.unshift(next);
      return;
    }
    const { items } = next;
    const single = items.length === 1;
    const size = single ? itemSize(items[0]) : 4 + items.reduce((n, item) => n + 4 + itemSize(item), 0);
    if (scratch.length < size) scratch = new Uint8Array(Math.max(size, scratch.length * 2));
    const message = scratch.subarray(0, size);
    if (single) put(message, 0, items[0]);
    else {
      const view = new DataView(message.buffer, message.byteOffset);
      view.setUint32(0, BATCH_ID, true);
      let at = 4;
      for (const item of items) {
        view.setUint32(at, itemSize(item), true);
        at = put(message, at + 4, item);
      }
    }
    lane.inFlight = items.map((item) => item.id);
    socket.send(message);
  };

  const ask = (head: Record<string, unknown>, data?: Uint8Array, answerBytes = 0, quick = false) => {
    const id = nextId;
    nextId = nextId >= 0xffffffff ? 1 : nextId + 1;
    const headBytes = encoder.encode(JSON.stringify(head));
    const item: Item = { id, head: headBytes, data, weight: 8 + headBytes.length + (data?.length ?? 0) + answerBytes };
    return new Promise<{ kind: number; payload: Uint8Array }>((resolve, reject) => {
      const lane = pickLane(quick);
      lane.waiting.set(id, { resolve, reject });
      lane.socket ??= connect(lane);
      const last = lane.gathered[lane.gathered.length - 1];
      if (last && last.weight + item.weight <= BATCH_BYTES && last.items.length < BATCH_REQUESTS) {
        last.items.push(item);
        last.weight += item.weight;
      } else lane.gathered.push({ items: [item], weight: item.weight });
      sendNext(lane);
    }).then(({ kind, payload }) => {
      if (kind === ERROR) return Promise.reject(decoder.decode(payload));
      return { kind, payload };
    });
  };

  const unexpected = (kind: number) => Promise.reject(`unexpected chunk answer ${kind}`);

  return {
    async read({ folderPath, relativePath, offset, size }) {
      const { kind, payload } = await ask({ op: 'read', folderPath, relativePath, offset, size }, undefined, size, size <= QUICK_READ_BYTES);
      if (kind === NONE) return null;
      if (kind !== BYTES) return unexpected(kind);
      return payload;
    },
    async write({ folderPath, relativePath, offset, data, totalSize }) {
      const { kind } = await ask({ op: 'write', folderPath, relativePath, offset, totalSize }, data);
      if (kind !== WRITTEN) return unexpected(kind);
      return true;
    },
    async place({ folderPath, relativePath, partPath, hash, expected, data, keepAs }) {
      const { kind, payload } = await ask({ op: 'place', folderPath, relativePath, partPath, hash, expected, write: data !== undefined, ...(keepAs ? { keepAs } : {}) }, data);
      if (kind === PLACED) return { placed: true };
      if (kind === TARGET_CHANGED) return { placed: false, reason: 'changed' };
      if (kind === HASH_MISMATCH) return { placed: false, reason: 'hash', computed: decoder.decode(payload) };
      return unexpected(kind);
    },
  };
}
