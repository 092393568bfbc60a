// The four share signals: built by the sender, checked field by field by the receiver.
import type { SignalPayload } from '../../../services/signaling';
import { isBase64Text, isPlainImageMime } from './dataUrls';
import {
  CHUNK_CHARS,
  MAX_IMAGE_BYTES,
  MAX_IMAGE_SIDE,
  MAX_NAME_CHARS,
  MAX_TEXT_CHARS,
  MAX_TOTAL_CHUNKS,
  MAX_TRANSFER_ID_CHARS,
  SINGLE_IMAGE_MAX_CHARS,
} from './limits';

/** An image as the composer hands it over. */
export interface PreparedImage {
  dataUrl: string;
  mime: string;
  width: number;
  height: number;
  sizeBytes: number;
  /** The file goes unchanged. */
  original: boolean;
}

export interface ImageMeta {
  mime: string;
  caption: string;
  width: number;
  height: number;
  sizeBytes: number;
}

export interface ImageTransferMeta extends ImageMeta {
  transferId: string;
  totalChunks: number;
}

export type ShareSignal =
  | { type: 'text_share'; text: string; fromName: string }
  | ({ type: 'image_share'; data: string; fromName: string } & ImageMeta)
  | ({ type: 'image_share_start'; fromName: string } & ImageTransferMeta)
  | { type: 'image_share_chunk'; transferId: string; index: number; data: string };

export function textShareSignal(text: string, fromName: string): ShareSignal {
  return { type: 'text_share', text, fromName };
}

/** One image signal when the Base64 text fits, else a start and its chunks in index order. */
export function imageShareSignals(base64: string, meta: ImageMeta, fromName: string, transferId: () => string): ShareSignal[] {
  if (base64.length <= SINGLE_IMAGE_MAX_CHARS) return [{ type: 'image_share', ...meta, data: base64, fromName }];
  const id = transferId();
  const totalChunks = Math.ceil(base64.length / CHUNK_CHARS);
  const signals: ShareSignal[] = [{ type: 'image_share_start', transferId: id, ...meta, totalChunks, fromName }];
  for (let index = 0; index < totalChunks; index++) {
    signals.push({ type: 'image_share_chunk', transferId: id, index, data: base64.slice(index * CHUNK_CHARS, (index + 1) * CHUNK_CHARS) });
  }
  return signals;
}

// Receiving: a field of the wrong type, a number out of range or a size over
// the bounds makes the whole signal count as not sent.

const isWhole = (v: unknown, max: number): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= max;
const optionalText = (v: unknown, max: number): string | null =>
  v === undefined || v === null ? '' : typeof v === 'string' && v.length <= max ? v : null;
const optionalWhole = (v: unknown, max: number): number | null => (v === undefined || v === null ? 0 : isWhole(v, max) ? v : null);

function readMeta(p: SignalPayload): ImageMeta | null {
  if (!isPlainImageMime(p.mime)) return null;
  const caption = optionalText(p.caption, MAX_TEXT_CHARS);
  const width = optionalWhole(p.width, MAX_IMAGE_SIDE);
  const height = optionalWhole(p.height, MAX_IMAGE_SIDE);
  const sizeBytes = optionalWhole(p.sizeBytes, MAX_IMAGE_BYTES);
  if (caption === null || width === null || height === null || sizeBytes === null) return null;
  return { mime: p.mime, caption, width, height, sizeBytes };
}

const TRANSFER_ID = new RegExp(`^[A-Za-z0-9_-]{1,${MAX_TRANSFER_ID_CHARS}}$`);

export function parseShareSignal(p: SignalPayload): ShareSignal | null {
  const fromName = optionalText(p.fromName, MAX_NAME_CHARS);
  switch (p.type) {
    case 'text_share': {
      if (typeof p.text !== 'string' || p.text.length > MAX_TEXT_CHARS || fromName === null) return null;
      return { type: 'text_share', text: p.text, fromName };
    }
    case 'image_share': {
      const meta = readMeta(p);
      if (!meta || fromName === null) return null;
      if (typeof p.data !== 'string' || p.data.length === 0 || p.data.length > SINGLE_IMAGE_MAX_CHARS || !isBase64Text(p.data)) return null;
      return { type: 'image_share', ...meta, data: p.data, fromName };
    }
    case 'image_share_start': {
      const meta = readMeta(p);
      if (!meta || fromName === null) return null;
      if (typeof p.transferId !== 'string' || !TRANSFER_ID.test(p.transferId)) return null;
      if (!isWhole(p.totalChunks, MAX_TOTAL_CHUNKS)) return null;
      return { type: 'image_share_start', transferId: p.transferId, ...meta, totalChunks: p.totalChunks, fromName };
    }
    case 'image_share_chunk': {
      if (typeof p.transferId !== 'string' || !TRANSFER_ID.test(p.transferId)) return null;
      if (!isWhole(p.index, MAX_TOTAL_CHUNKS - 1)) return null;
      if (typeof p.data !== 'string' || p.data.length > CHUNK_CHARS || !isBase64Text(p.data)) return null;
      return { type: 'image_share_chunk', transferId: p.transferId, index: p.index, data: p.data };
    }
    default:
      return null;
  }
}
