import { createHash } from 'node:crypto';

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';

/** RFC 4648 base32 without padding. @param {Uint8Array} bytes */
export function base32(bytes) {
  let out = '';
  let buffer = 0;
  let bits = 0;
  for (const byte of bytes) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      out += ALPHABET[(buffer >>> (bits - 5)) & 31];
      bits -= 5;
    }
    buffer &= (1 << bits) - 1;
  }
  if (bits > 0) out += ALPHABET[(buffer << (5 - bits)) & 31];
  return out;
}

/** The device id a public key (64 hex digits) stands for. @param {string} publicKeyHex */
export function deviceIdOf(publicKeyHex) {
  return base32(createHash('sha256').update(Buffer.from(publicKeyHex, 'hex')).digest());
}

export const isPublicKeyHex = (v) => typeof v === 'string' && /^[0-9a-fA-F]{64}$/.test(v);
