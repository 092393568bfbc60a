// Base64 and hashing for the web bridges; both run the same in the page and in Node.

const PIECE = 32768;

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += PIECE) {
    binary += String.fromCharCode(...bytes.subarray(i, i + PIECE));
  }
  return btoa(binary);
}

/** Decodes standard Base64; throws on text that is not Base64. */
export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

export type Digest = (algorithm: 'SHA-256', data: ArrayBuffer) => Promise<ArrayBuffer>;

export const platformDigest: Digest = (algorithm, data) => globalThis.crypto.subtle.digest(algorithm, data);

const EMPTY_SHA256 = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855';

function toHex(buffer: ArrayBuffer): string {
  const bytes = new Uint8Array(buffer);
  let hex = '';
  for (const b of bytes) hex += b.toString(16).padStart(2, '0');
  return hex;
}

/** SHA-256 of a whole file, read into memory; an empty file is not read. */
export async function hashWholeFile(file: Blob, digest: Digest = platformDigest): Promise<string> {
  if (file.size === 0) return EMPTY_SHA256;
  return toHex(await digest('SHA-256', await file.arrayBuffer()));
}
