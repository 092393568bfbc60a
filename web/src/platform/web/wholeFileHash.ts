// Whole-file hashing for the web bridges; runs the same in the page and in Node.
import { bytesToHex } from '../../shared/lib/hex';

export type Digest = (algorithm: 'SHA-256', data: ArrayBuffer) => Promise<ArrayBuffer>;

export const platformDigest: Digest = (algorithm, data) => globalThis.crypto.subtle.digest(algorithm, data);

const EMPTY_SHA256 = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855';

/** SHA-256 of a whole file, read into memory; an empty file is not read. */
export async function hashWholeFile(file: Blob, digest: Digest = platformDigest): Promise<string> {
  if (file.size === 0) return EMPTY_SHA256;
  return bytesToHex(new Uint8Array(await digest('SHA-256', await file.arrayBuffer())));
}
