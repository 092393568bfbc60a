import type { Manifest } from '../core/types';

// Messages of the "sync" data channel. Each travels as one text frame of
// compact JSON whose first key is `type`.

export const PROTOCOL_VERSION = 2;
/** Capability of splitting a large manifest into parts. */
export const CAP_MANIFEST_PARTS = 'manifest-parts';
/** Capability of reading `seen` (earlier versions an entry's device had seen) and `revivedByEdit` on manifest entries. */
export const CAP_DELETION_SEEN = 'deletion-seen';
export const LOCAL_CAPS = ['v2', 'heartbeat', 'resume', CAP_MANIFEST_PARTS, CAP_DELETION_SEEN];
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
  | RequestChunkMessage
  | ChunkDataMessage
  | ChunkEofMessage
  | TransferAckMessage;

/** Any decoded object with a text `type`; fields are not validated here. */
export type DecodedMessage = { type: string; [key: string]: unknown };

export function encodeChannelMessage(msg: ChannelMessage): string {
  return JSON.stringify(msg);
}

export function decodeChannelMessage(frame: unknown): DecodedMessage | null {
  if (typeof frame !== 'string') return null;
  let v: unknown;
  try {
    v = JSON.parse(frame);
  } catch {
    return null;
  }
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  if (typeof (v as { type?: unknown }).type !== 'string') return null;
  return v as DecodedMessage;
}
