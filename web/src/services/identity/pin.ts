// The remote-access PIN record: hex(salt) ":" hex(SHA-256(salt || UTF-8 PIN)).
// Loaded on first use; holds nothing else.
import { sha256 } from '@noble/hashes/sha256';
import { bytesToHex, hexToBytes } from '../../shared/lib/hex';

const encoder = new TextEncoder();

function digest(salt: Uint8Array, pin: string): string {
  const pinBytes = encoder.encode(pin);
  const input = new Uint8Array(salt.length + pinBytes.length);
  input.set(salt);
  input.set(pinBytes, salt.length);
  return bytesToHex(sha256(input));
}

export function hashPin(pin: string, randomBytes: (n: number) => Uint8Array = (n) => crypto.getRandomValues(new Uint8Array(n))): string {
  if (!pin) return '';
  const salt = randomBytes(16);
  return `${bytesToHex(salt)}:${digest(salt, pin)}`;
}

export function verifyPin(pin: string, record: string): boolean {
  if (!record) return pin === '';
  const colon = record.indexOf(':');
  if (colon < 0) return false;
  const saltHex = record.slice(0, colon);
  const expected = record.slice(colon + 1);
  if (!saltHex || !expected) return false;
  let salt: Uint8Array;
  try {
    salt = hexToBytes(saltHex);
  } catch {
    return false;
  }
  return digest(salt, pin) === expected.toLowerCase();
}
