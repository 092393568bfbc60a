import { base64ToBytes, bytesToBase64 } from '../../../shared/lib/base64';
import type { Manifest } from '../core/types';
import { utf8Length } from '../core/utf8Length';

// Messages of the "sync" data channel. Each travels as one text frame of
// compact JSON whose first key is `type`; to a peer that reads them,
// `chunk_data` goes as a binary frame instead (below), without Base64.

export const PROTOCOL_VERSION = 2;
/** Capability of splitting a large manifest into parts. */
export const CAP_MANIFEST_PARTS = 'manifest-parts';
/** Capability of reading `seen` (earlier versions an entry's device had seen) and `revivedByEdit` on manifest entries. */
export const CAP_DELETION_SEEN = 'deletion-seen';
/** Capability of reading `deletedRevivedAt` on tombstones (which revival of the version the deletion removed), and of honouring it. */
export const CAP_DELETION_REVIVAL = 'deletion-revival';
/** Capability of reading `chunk_data` as a binary frame. */
export const CAP_BINARY_CHUNKS = 'binary-chunks';
/** Capability of reading several messages packed in one frame (see `packTexts` and `packFrames`). */
export const CAP_PACKED_FRAMES = 'packed-frames';
/**
 * Capability of reading `manifest_summary` (the periodic resend of a manifest
 * the peer already holds, as its entry count and digest) and answering a
 * summary that does not match what it holds with `manifest_request`.
 */
export const CAP_MANIFEST_SUMMARY = 'manifest-summary';
export const LOCAL_CAPS = ['v2', 'heartbeat', 'resume', CAP_MANIFEST_PARTS, CAP_DELETION_SEEN, CAP_DELETION_REVIVAL, CAP_BINARY_CHUNKS, CAP_PACKED_FRAMES, CAP_MANIFEST_SUMMARY];
export const CHUNK_SIZE = 65_536;

export interface HelloMessage {
  type: 'hello';
  protocolVersion: number;
  deviceId: string;
  caps: string[];
}
export interface PingMessage {
  type: 'ping';
  t: number;
}
export interface PongMessage {
  type: 'pong';
  t: number;
}
export interface ManifestPart {
  id: string;
  index: number;
  count: number;
}
export interface ManifestMessage {
  type: 'manifest';
  folderId: number;
  manifest: Manifest;
  /** Present only on a manifest split for a peer that can reassemble it. */
  part?: ManifestPart;
}
/** The manifest of a folder sent last, said again: its entry count and `summaryDigest`. */
export interface ManifestSummaryMessage {
  type: 'manifest_summary';
  folderId: number;
  count: number;
  digest: string;
}
/** A summary did not match the manifest held: the whole manifest, please. */
export interface ManifestRequestMessage {
  type: 'manifest_request';
  folderId: number;
}
export interface RequestChunkMessage {
  type: 'request_chunk';
  folderId: number;
  path: string;
  offset: number;
  size: number;
}
export interface ChunkDataMessage {
  type: 'chunk_data';
  folderId: number;
  path: string;
  offset: number;
  base64Data?: string;
  /** The bytes themselves, in place of `base64Data`: a binary frame, or Base64 text to a peer that takes no binary frames. */
  data?: Uint8Array;
  totalSize: number;
}
export interface ChunkEofMessage {
  type: 'chunk_eof';
  folderId: number;
  path: string;
  offset: number;
}
export interface TransferAckMessage {
  type: 'transfer_ack';
  folderId: number;
  path: string;
}

export type ChannelMessage =
  | HelloMessage
  | PingMessage
  | PongMessage
  | ManifestMessage
  | ManifestSummaryMessage
  | ManifestRequestMessage
  | RequestChunkMessage
  | ChunkDataMessage
  | ChunkEofMessage
  | TransferAckMessage;

/** Any decoded object with a text `type`; fields are not validated here. */
export type DecodedMessage = { type: string; [key: string]: unknown };

/** Texts of messages built from parts already encoded (a large manifest's entries), so they are not encoded again. */
const encodedTexts = new WeakMap<ChannelMessage, string>();

/** `msg` travels as `text`, which must be its compact JSON: its size and its frame are read from it. */
export function withEncodedText<T extends ChannelMessage>(msg: T, text: string): T {
  encodedTexts.set(msg, text);
  return msg;
}

export function encodeChannelMessage(msg: ChannelMessage): string {
  return encodedTexts.get(msg) ?? JSON.stringify(msg);
}

/**
 * The frame for a peer: `chunk_data` as a binary frame when the peer reads
 * them, else every message as text, `chunk_data` with its bytes in Base64
 * (the keys in their usual order).
 */
/**
 * `scratch`, when given, holds a binary frame instead of a new buffer (grown
 * as needed); the frame is then good until the next one is built in it.
 */
export function encodeFrame(msg: ChannelMessage, binaryChunks: boolean, scratch?: { buffer: Uint8Array }): string | Uint8Array {
  if (msg.type !== 'chunk_data') return encodeChannelMessage(msg);
  const { folderId, path, offset, totalSize } = msg;
  if (binaryChunks) return encodeBinaryChunk({ type: 'chunk_data', folderId, path, offset, totalSize }, msg.data ?? base64ToBytes(msg.base64Data ?? ''), scratch);
  if (msg.data === undefined) return encodeChannelMessage(msg);
  return encodeChannelMessage({ type: 'chunk_data', folderId, path, offset, base64Data: bytesToBase64(msg.data), totalSize });
}

/**
 * Bytes of the frame `encodeFrame` makes of a message, without building it
 * (a chunk's bytes are neither copied nor turned into Base64). Past `cap`
 * the answer is only known to exceed it.
 */
export function frameBytes(msg: ChannelMessage, binaryChunks: boolean, cap = Infinity): number {
  if (msg.type !== 'chunk_data') return utf8Length(encodeChannelMessage(msg), cap);
  const { folderId, path, offset, totalSize } = msg;
  const raw = msg.data?.length;
  if (binaryChunks) {
    const head = utf8Length(JSON.stringify({ type: 'chunk_data', folderId, path, offset, totalSize }));
    return 4 + head + (raw ?? base64Bytes(msg.base64Data ?? ''));
  }
  const text = raw === undefined ? (msg.base64Data?.length ?? 0) : 4 * Math.ceil(raw / 3);
  const rest = raw === undefined && msg.base64Data === undefined ? { type: 'chunk_data', folderId, path, offset, totalSize } : { type: 'chunk_data', folderId, path, offset, base64Data: '', totalSize };
  return utf8Length(JSON.stringify(rest)) + text;
}

/** Bytes a Base64 text stands for (at most). */
function base64Bytes(b64: string): number {
  return Math.ceil(b64.length / 4) * 3;
}

/** A binary frame: the header's length (4 bytes, big-endian), the header as UTF-8 JSON, then the bytes. */
const utf8Encoder = new TextEncoder();

function encodeBinaryChunk(header: Omit<ChunkDataMessage, 'data' | 'base64Data'>, bytes: Uint8Array, scratch?: { buffer: Uint8Array }): Uint8Array {
  const head = utf8Encoder.encode(JSON.stringify(header));
  const size = 4 + head.length + bytes.length;
  if (scratch && scratch.buffer.length < size) scratch.buffer = new Uint8Array(Math.max(size, scratch.buffer.length * 2));
  const frame = scratch ? scratch.buffer.subarray(0, size) : new Uint8Array(size);
  new DataView(frame.buffer, frame.byteOffset).setUint32(0, head.length);
  frame.set(head, 4);
  frame.set(bytes, 4 + head.length);
  return frame;
}

function decodeObject(text: string): DecodedMessage | null {
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  if (typeof (v as { type?: unknown }).type !== 'string') return null;
  return v as DecodedMessage;
}

/**
 * Text messages packed in one frame: a JSON array of them. A single message
 * is always an object, so a reader tells the two apart by the first character.
 */
export function packTexts(texts: string[]): string {
  return `[${texts.join(',')}]`;
}

/**
 * Binary frames packed in one: four zero bytes (no single frame has an empty
 * header), then each frame as its length (4 bytes, big-endian) and the frame.
 */
export function packFrames(frames: Uint8Array[]): Uint8Array {
  const pack = new PackBuilder({ buffer: new Uint8Array(0) });
  for (const f of frames) pack.add(f);
  return pack.frame();
}

/** A packed binary frame built one frame at a time in a kept buffer (grown as needed). */
export class PackBuilder {
  count = 0;
  size = 4;
  private last = 0;

  constructor(private readonly scratch: { buffer: Uint8Array }) {
    this.ensure(4);
    new DataView(scratch.buffer.buffer, scratch.buffer.byteOffset).setUint32(0, 0);
  }

  add(frame: Uint8Array): void {
    this.ensure(this.size + 4 + frame.length);
    new DataView(this.scratch.buffer.buffer, this.scratch.buffer.byteOffset).setUint32(this.size, frame.length);
    this.scratch.buffer.set(frame, this.size + 4);
    this.last = this.size + 4;
    this.size += 4 + frame.length;
    this.count++;
  }

  /** The packed frame; good until the buffer is used again. */
  frame(): Uint8Array {
    return this.scratch.buffer.subarray(0, this.size);
  }

  /** The one frame added, as itself. */
  single(): Uint8Array {
    return this.scratch.buffer.subarray(this.last, this.size);
  }

  private ensure(size: number): void {
    if (this.scratch.buffer.length >= size) return;
    const grown = new Uint8Array(Math.max(size, this.scratch.buffer.length * 2, 65_536));
    grown.set(this.scratch.buffer.subarray(0, this.size));
    this.scratch.buffer = grown;
  }
}

/** Every message of a frame: one, the several of a packed frame, or none when it cannot be read. */
export function decodeChannelMessages(frame: unknown): DecodedMessage[] {
  if (typeof frame === 'string') {
    if (!frame.startsWith('[')) {
      const msg = decodeObject(frame);
      return msg ? [msg] : [];
    }
    let list: unknown;
    try {
      list = JSON.parse(frame);
    } catch {
      return [];
    }
    if (!Array.isArray(list)) return [];
    return list.filter((v): v is DecodedMessage => !!v && typeof v === 'object' && !Array.isArray(v) && typeof (v as { type?: unknown }).type === 'string');
  }
  const bytes = frame instanceof ArrayBuffer ? new Uint8Array(frame) : ArrayBuffer.isView(frame) ? new Uint8Array(frame.buffer, frame.byteOffset, frame.byteLength) : null;
  if (!bytes || bytes.length < 4) return [];
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (view.getUint32(0) !== 0) {
    const msg = decodeChannelMessage(bytes);
    return msg ? [msg] : [];
  }
  const out: DecodedMessage[] = [];
  for (let at = 4; at + 4 <= bytes.length; ) {
    const size = view.getUint32(at);
    if (size > bytes.length - at - 4) break;
    const msg = decodeChannelMessage(bytes.subarray(at + 4, at + 4 + size));
    if (msg) out.push(msg);
    at += 4 + size;
  }
  return out;
}

const utf8 = new TextDecoder('utf-8', { fatal: true });

/** A text frame's message, or a binary frame's header with its bytes as `data`; anything else decodes to nothing. */
export function decodeChannelMessage(frame: unknown): DecodedMessage | null {
  if (typeof frame === 'string') return decodeObject(frame);
  const bytes = frame instanceof ArrayBuffer ? new Uint8Array(frame) : ArrayBuffer.isView(frame) ? new Uint8Array(frame.buffer, frame.byteOffset, frame.byteLength) : null;
  if (!bytes || bytes.length < 4) return null;
  const headLength = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(0);
  if (headLength > bytes.length - 4) return null;
  let head: DecodedMessage | null;
  try {
    head = decodeObject(utf8.decode(bytes.subarray(4, 4 + headLength)));
  } catch {
    return null;
  }
  if (!head) return null;
  head.data = bytes.subarray(4 + headLength);
  return head;
}
