// File chunks as raw bytes on the shell's loopback WebSocket: no Base64 on
// either side and no JSON around the bytes. Opened on first use and again after
// it closes; requests sent meanwhile wait for it. A request in flight when the
// socket closes fails, and failures reject with the native error text, as
// commands do.
import type { ChunkBytesWrite, ChunkRequest } from '../hostBridge';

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
}

// Answer kinds, as the shell sends them.
const BYTES = 0;
const NONE = 1;
const WRITTEN = 2;
const ERROR = 3;
const OPEN = 1;

export const CHUNK_SOCKET_CLOSED = 'the chunk connection closed';

interface Waiting {
  resolve(answer: { kind: number; payload: Uint8Array }): void;
  reject(reason: string): void;
}

export function createChunkSocket(url: string, openSocket: (url: string) => ChunkSocketLike): ChunkBytePath {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const waiting = new Map<number, Waiting>();
  let socket: ChunkSocketLike | null = null;
  let queued: Uint8Array<ArrayBuffer>[] = [];
  let nextId = 1;

  const fail = (closed: ChunkSocketLike) => {
    if (socket !== closed) return;
    socket = null;
    queued = [];
    const failed = [...waiting.values()];
    waiting.clear();
    for (const w of failed) w.reject(CHUNK_SOCKET_CLOSED);
  };

  const connect = () => {
    const s = openSocket(url);
    s.binaryType = 'arraybuffer';
    s.onopen = () => {
      for (const message of queued) s.send(message);
      queued = [];
    };
    s.onmessage = ({ data }: { data: unknown }) => {
      if (!(data instanceof ArrayBuffer) || data.byteLength < 5) return;
      const view = new DataView(data);
      const w = waiting.get(view.getUint32(0, true));
      if (!w) return;
      waiting.delete(view.getUint32(0, true));
      w.resolve({ kind: view.getUint8(4), payload: new Uint8Array(data, 5) });
    };
    s.onclose = () => fail(s);
    s.onerror = () => {
      fail(s);
      s.close();
    };
    return s;
  };

  const ask = (head: Record<string, unknown>, data?: Uint8Array) => {
    const id = nextId;
    nextId = nextId >= 0xffffffff ? 1 : nextId + 1;
    const headBytes = encoder.encode(JSON.stringify(head));
    const message = new Uint8Array(8 + headBytes.length + (data?.length ?? 0));
    const view = new DataView(message.buffer);
    view.setUint32(0, id, true);
    view.setUint32(4, headBytes.length, true);
    message.set(headBytes, 8);
    if (data) message.set(data, 8 + headBytes.length);
    return new Promise<{ kind: number; payload: Uint8Array }>((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      socket ??= connect();
      if (socket.readyState === OPEN) socket.send(message);
      else queued.push(message);
    }).then(({ kind, payload }) => {
      if (kind === ERROR) return Promise.reject(decoder.decode(payload));
      return { kind, payload };
    });
  };

  return {
    async read({ folderPath, relativePath, offset, size }) {
      const { kind, payload } = await ask({ op: 'read', folderPath, relativePath, offset, size });
      if (kind === NONE) return null;
      if (kind !== BYTES) return Promise.reject(`unexpected chunk answer ${kind}`);
      return payload;
    },
    async write({ folderPath, relativePath, offset, data, totalSize }) {
      const { kind } = await ask({ op: 'write', folderPath, relativePath, offset, totalSize }, data);
      if (kind !== WRITTEN) return Promise.reject(`unexpected chunk answer ${kind}`);
      return true;
    },
  };
}
