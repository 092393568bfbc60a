// The periodic resend of a folder's manifest to a peer that reads summaries:
// when the manifest is the one it was sent last, only its entry count and
// digest go, and the peer asks for the whole list when they do not match what
// it holds. A lost or unread manifest is so still made good at the next
// resend, at the cost of a few bytes a minute instead of the whole list.
import type { Manifest } from '../core/types';

/** What a link last sent a peer of one folder: the manifest, how often it had been patched then, and its digest once worked out. */
export interface SentManifest {
  manifest: Manifest;
  stamp: number;
  digest?: string;
}

// Two FNV-1a lanes of 32 bits with their own primes and offsets: 64 bits, so
// two different lists agree by chance about never.
const [PRIME_A, PRIME_B] = [0x01000193, 0x0100019d];
const [OFFSET_A, OFFSET_B] = [0x811c9dc5, 0x9e3779b9];

/**
 * A digest of the entries as they travel: each one's JSON text, in order.
 * A manifest parsed from the channel gives its entries' keys in the order
 * sent, so both ends work out the same digest for the same list.
 */
export function summaryDigest(manifest: Manifest): string {
  let a = OFFSET_A;
  let b = OFFSET_B;
  for (const e of manifest) {
    const text = JSON.stringify(e) + '\n';
    for (let i = 0; i < text.length; i++) {
      const ch = text.charCodeAt(i);
      a = Math.imul(a ^ ch, PRIME_A);
      b = Math.imul(b ^ ch, PRIME_B);
    }
  }
  return [a, b].map((h) => (fmix(h) >>> 0).toString(16).padStart(8, '0')).join('');
}

/** The closing mix of a 32-bit lane, so that its last characters reach every bit. */
function fmix(h: number): number {
  h ^= h >>> 16;
  h = Math.imul(h, 0x85ebca6b);
  h ^= h >>> 13;
  h = Math.imul(h, 0xc2b2ae35);
  return h ^ (h >>> 16);
}

const heldDigests = new WeakMap<Manifest, string>();

/** The digest of a manifest heard from a peer; such a list is never changed once held, so it is worked out once. */
export function heldDigest(manifest: Manifest): string {
  let d = heldDigests.get(manifest);
  if (d === undefined) heldDigests.set(manifest, (d = summaryDigest(manifest)));
  return d;
}

/**
 * The digest to say again when `manifest` holds what the peer was sent last,
 * else undefined: the manifest itself must go. `stampOf` tells how often a
 * list was patched in place, `digestOf` works the digest out as the peer
 * reads the list. The list sent, unpatched since, is known to hold what went;
 * another list (a rescan that found nothing new) is compared by digest, and
 * the record moves to it.
 */
export function unchangedDigest(sent: SentManifest | undefined, manifest: Manifest, stampOf: (m: Manifest) => number, digestOf: (m: Manifest) => string = summaryDigest): string | undefined {
  if (!sent) return undefined;
  // The list sent, as long as it was not patched since, still holds what went.
  if (sent.digest === undefined && stampOf(sent.manifest) === sent.stamp) sent.digest = digestOf(sent.manifest);
  if (sent.digest === undefined) return undefined;
  if (sent.manifest === manifest && sent.stamp === stampOf(manifest)) return sent.digest;
  const now = digestOf(manifest);
  if (now !== sent.digest) return undefined;
  sent.manifest = manifest;
  sent.stamp = stampOf(manifest);
  return now;
}
