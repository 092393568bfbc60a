// Chunk reads and writes through whichever path the host offers: bytes when
// it has the byte methods, Base64 text otherwise. A chunk travels in the form
// it arrived in as far as it can; it is converted only where a side lacks it.
import { base64ToBytes, bytesToBase64, decodedLength } from '../../../shared/lib/base64';
import type { ChunkRequest, SyncFs } from '../core/syncFs';

/** A chunk's bytes, as Base64 text or as bytes. */
export type ChunkBody = string | Uint8Array;

export const bodyLength = (body: ChunkBody): number => (typeof body === 'string' ? decodedLength(body) : body.byteLength);
export const bodyBase64 = (body: ChunkBody): string => (typeof body === 'string' ? body : bytesToBase64(body));
export const bodyBytes = (body: ChunkBody): Uint8Array => (typeof body === 'string' ? base64ToBytes(body) : body);

export const canReadChunks = (fs: SyncFs): boolean => !!fs.readFileChunk || !!fs.readFileChunkBytes;
export const canWriteChunks = (fs: SyncFs): boolean => !!fs.writeFileChunk || !!fs.writeFileChunkBytes;

/** Read one chunk; bytes are preferred when the caller can use them and the host reads them. */
export function readChunk(fs: SyncFs, req: ChunkRequest, preferBytes: boolean): Promise<ChunkBody | null> {
  if (fs.readFileChunkBytes && (preferBytes || !fs.readFileChunk)) return fs.readFileChunkBytes(req);
  return fs.readFileChunk!(req);
}

export function writeChunk(fs: SyncFs, req: { folderPath: string; relativePath: string; offset: number; totalSize: number }, body: ChunkBody): Promise<boolean> {
  if (fs.writeFileChunkBytes && (typeof body !== 'string' || !fs.writeFileChunk)) return fs.writeFileChunkBytes({ ...req, data: bodyBytes(body) });
  return fs.writeFileChunk!({ ...req, base64Data: bodyBase64(body) });
}
