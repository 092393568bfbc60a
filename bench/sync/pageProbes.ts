// Page side of the channel and bridge figures, injected into the real
// program's page: the raw binary data-channel ceiling between two programs,
// and file chunks through the desktop bridge as the page sees them.
import { base64ToBytes, bytesToBase64 } from '../../web/src/shared/lib/base64';
import { createDesktopBridge } from '../../web/src/platform/desktop/desktopBridge';
import type { HostBridge } from '../../web/src/platform/hostBridge';

const CHUNK = 64 * 1024;
// Flow control of the ceiling stream: refill below the low mark, stop above the high one.
const LOW_WATER = 1 << 20;
const HIGH_WATER = 4 << 20;

const bridge: HostBridge = createDesktopBridge(window.__NUVOK_HOST__!, window as never);

// ---- raw binary data channel, one connection, 64 KiB messages

let pc: RTCPeerConnection | undefined;
let channel: RTCDataChannel | undefined;
let received = 0;

async function gathered(conn: RTCPeerConnection): Promise<string> {
  if (conn.iceGatheringState !== 'complete') {
    await new Promise<void>((resolve) => {
      conn.addEventListener('icegatheringstatechange', () => {
        if (conn.iceGatheringState === 'complete') resolve();
      });
    });
  }
  return conn.localDescription!.sdp;
}

function reset() {
  channel?.close();
  pc?.close();
  pc = new RTCPeerConnection({ iceServers: [] });
  received = 0;
  return pc;
}

function opened(dc: RTCDataChannel): Promise<void> {
  return dc.readyState === 'open' ? Promise.resolve() : new Promise((r) => dc.addEventListener('open', () => r()));
}

async function offer(): Promise<string> {
  const conn = reset();
  channel = conn.createDataChannel('ceiling', { ordered: true });
  channel.binaryType = 'arraybuffer';
  await conn.setLocalDescription(await conn.createOffer());
  return gathered(conn);
}

async function answer(sdp: string): Promise<string> {
  const conn = reset();
  conn.addEventListener('datachannel', (e) => {
    channel = e.channel;
    channel.binaryType = 'arraybuffer';
    channel.addEventListener('message', (m) => {
      received += (m.data as ArrayBuffer).byteLength;
      // The sender's clock stops when the receiver tells it everything arrived.
      if (received >= expected) channel!.send('done');
    });
  });
  await conn.setRemoteDescription({ type: 'offer', sdp });
  await conn.setLocalDescription(await conn.createAnswer());
  return gathered(conn);
}
let expected = Infinity;
const expect = (bytes: number) => {
  expected = bytes;
  received = 0;
  return true;
};

async function accept(sdp: string): Promise<boolean> {
  await pc!.setRemoteDescription({ type: 'answer', sdp });
  await opened(channel!);
  return true;
}

/** Sends `bytes` as 64 KiB binary messages; answers MiB/s up to the receiver's "done". */
async function stream(bytes: number, low = LOW_WATER, high = HIGH_WATER): Promise<number> {
  const dc = channel!;
  dc.bufferedAmountLowThreshold = low;
  const message = new Uint8Array(CHUNK);
  crypto.getRandomValues(message);
  const done = new Promise<void>((r) => dc.addEventListener('message', () => r(), { once: true }));
  const started = performance.now();
  for (let sent = 0; sent < bytes; sent += CHUNK) {
    if (dc.bufferedAmount > high) {
      await new Promise<void>((r) => dc.addEventListener('bufferedamountlow', () => r(), { once: true }));
    }
    dc.send(message);
  }
  await done;
  return bytes / 2 ** 20 / ((performance.now() - started) / 1000);
}

// ---- file chunks through the desktop bridge

interface Figure {
  msPerChunk: number;
  mibPerSecond: number;
}

async function timed(count: number, inFlight: number, one: (i: number) => Promise<unknown>): Promise<Figure> {
  let next = 0;
  const started = performance.now();
  const lane = async () => {
    while (next < count) await one(next++);
  };
  await Promise.all(Array.from({ length: inFlight }, lane));
  const ms = performance.now() - started;
  return { msPerChunk: ms / count, mibPerSecond: (count * CHUNK) / 2 ** 20 / (ms / 1000) };
}

async function roundTrip(calls: number) {
  const host = window.__NUVOK_HOST__!;
  for (let i = 0; i < 200; i++) await host.invoke('is_run_on_startup', {});
  const times: number[] = [];
  for (let i = 0; i < calls; i++) {
    const t = performance.now();
    await host.invoke('is_run_on_startup', {});
    times.push(performance.now() - t);
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(calls / 2)], p99: times[Math.floor(calls * 0.99)] };
}

/**
 * Reads `source` (at least `chunks` x 64 KiB) and writes copies beside it,
 * one chunk at a time and 16 in flight, through Base64 commands and the byte path.
 */
async function chunkFigures(folderPath: string, source: string, chunks: number) {
  const data = new Uint8Array(CHUNK);
  crypto.getRandomValues(data);
  const total = chunks * CHUNK;
  const at = (i: number) => ({ folderPath, relativePath: source, offset: (i % chunks) * CHUNK, size: CHUNK });
  const out = (name: string, i: number) => ({ folderPath, relativePath: name, offset: (i % chunks) * CHUNK, totalSize: total });
  const ways = {
    base64: {
      read: async (i: number) => base64ToBytes((await bridge.readFileChunk(at(i)))!),
      write: (name: string, i: number) => bridge.writeFileChunk({ ...out(name, i), base64Data: bytesToBase64(data) }),
    },
    bytes: bridge.readFileChunkBytes && {
      read: (i: number) => bridge.readFileChunkBytes!(at(i)),
      write: (name: string, i: number) => bridge.writeFileChunkBytes!({ ...out(name, i), data }),
    },
  };
  const figures: Record<string, Record<string, Figure>> = {};
  for (const [name, way] of Object.entries(ways)) {
    if (!way) continue;
    await way.read(0);
    figures[name] = {
      'read 1': await timed(chunks / 4, 1, way.read),
      'read 16': await timed(chunks, 16, way.read),
      'write 1': await timed(chunks / 4, 1, (i) => way.write(`copy-${name}-1.bin`, i)),
      'write 16': await timed(chunks, 16, (i) => way.write(`copy-${name}-16.bin`, i)),
    };
  }
  return figures;
}

const probes = {
  offer,
  answer,
  accept,
  expect,
  stream,
  received: () => received,
  closeChannel: () => {
    channel?.close();
    pc?.close();
    return true;
  },
  roundTrip,
  chunkFigures,
  hasBytePath: () => typeof bridge.readFileChunkBytes === 'function',
};

(window as unknown as { __probes: typeof probes }).__probes = probes;
