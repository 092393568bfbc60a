// Base64 and UTF-8 helpers that work the same in the page and in Node: the one
// codec for file chunks, web-host files and identity backups.

export function decodedLength(b64: string): number {
  if (!b64) return 0;
  let len = Math.floor(b64.length / 4) * 3;
  if (b64.endsWith('==')) len -= 2;
  else if (b64.endsWith('=')) len -= 1;
  return len;
}

// Node (tests, tools) has a much faster codec than its atob/btoa.
const NodeBuffer = (globalThis as { Buffer?: { from(data: Uint8Array | ArrayBufferLike | string, offsetOrEncoding?: number | string, length?: number): Uint8Array & { toString(enc: string): string } } }).Buffer;

export function bytesToBase64(bytes: Uint8Array): string {
  // A view over the same memory: encoding needs no copy of the bytes.
  if (NodeBuffer) return NodeBuffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString('base64');
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(bin);
}

export function base64ToBytes(b64: string): Uint8Array {
  if (NodeBuffer) return new Uint8Array(NodeBuffer.from(b64, 'base64'));
  const bin = atob(b64);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

/**
 * Strict decoding for text from outside (backup files, chunks handed to the
 * web hosts): malformed Base64 raises the decoder's own error instead of being
 * read leniently, as Node's codec would.
 */
export function base64ToBytesStrict(b64: string): Uint8Array<ArrayBuffer> {
  const bin = atob(b64);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

export const utf8ToBase64 = (text: string): string => bytesToBase64(new TextEncoder().encode(text));
export const base64ToUtf8 = (b64: string): string => new TextDecoder().decode(base64ToBytes(b64));
