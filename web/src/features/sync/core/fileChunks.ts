// Whole-file writes and copies through the chunked file commands, shared by
// the state file, the trust marker, the trash and the transfers.
import { bytesToBase64, decodedLength } from '../../../shared/lib/base64';
import type { SyncFs } from './syncFs';

/** Slices of this size cross the bridge for copies inside a folder. */
export const COPY_CHUNK = 1_048_576;
/** Slices of this size cross the bridge for small files the engine writes itself. */
export const SMALL_FILE_CHUNK = 262_144;

/**
 * Writes `bytes` as the whole file at `relativePath`, slice by slice; an empty
 * file is one empty write. Throws on the first write the host refuses.
 */
export async function writeWholeFile(
  fs: Pick<SyncFs, 'writeFileChunk' | 'writeFileChunkBytes'>,
  folderPath: string,
  relativePath: string,
  bytes: Uint8Array,
  chunk = SMALL_FILE_CHUNK,
): Promise<void> {
  const { writeFileChunk, writeFileChunkBytes } = fs;
  if (!writeFileChunk && !writeFileChunkBytes) throw new Error('write not supported');
  let offset = 0;
  do {
    const slice = bytes.subarray(offset, offset + chunk);
    const request = { folderPath, relativePath, offset, totalSize: bytes.length };
    // Raw bytes where the host takes them: a large state file then costs no Base64 on the page.
    const ok = writeFileChunkBytes
      ? await writeFileChunkBytes({ ...request, data: slice })
      : await writeFileChunk!({ ...request, base64Data: bytesToBase64(slice) });
    if (ok !== true) throw new Error('write rejected');
    offset += chunk;
  } while (offset < bytes.length);
}

/**
 * Copies the first `size` bytes of one file over another in the same folder.
 * False at the first read that returns nothing or a write the host refuses;
 * the caller decides what a half-written target means (`onWritten` hears of
 * each write the host took). `first`: the first slice, read already (null: that read failed).
 */
export async function copyFileChunks(
  fs: Pick<SyncFs, 'readFileChunk' | 'writeFileChunk'>,
  folderPath: string,
  fromRelativePath: string,
  toRelativePath: string,
  size: number,
  onWritten?: () => void,
  first?: string | null,
): Promise<boolean> {
  if (!fs.readFileChunk || !fs.writeFileChunk) return false;
  for (let offset = 0; offset < size; ) {
    const b64 = offset === 0 && first !== undefined ? first : await fs.readFileChunk({ folderPath, relativePath: fromRelativePath, offset, size: COPY_CHUNK });
    const n = b64 ? decodedLength(b64) : 0;
    if (!b64 || n === 0) return false;
    const ok = await fs.writeFileChunk({ folderPath, relativePath: toRelativePath, offset, base64Data: b64, totalSize: size });
    if (ok !== true) return false;
    onWritten?.();
    offset += n;
  }
  return true;
}
