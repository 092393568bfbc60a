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

// Four FNV-1a lanes of 32 bits with their own primes and offsets: 128 bits, so
// two different lists agree by chance about never.
const PRIMES = [0x01000193, 0x01000197, 0x0100019d, 0x010001a3];
const OFFSETS = [0x811c9dc5, 0x050c5d1f, 0x9e3779b9, 0x7f4a7c15];

/**
 * A digest of the entries as they travel: each one's JSON text, in order.
 * A manifest parsed from the channel gives its entries' keys in the order
 * sent, so both ends work out the same digest for the same list.
 */
export function summaryDigest(manifest: Manifest): string {
  let [a, b, c, d] = OFFSETS;
  const [pa, pb, pc, pd] = PRIMES;
  for (const e of manifest) {
    const text = JSON.stringify(e) + '\n';
    for (let i = 0; i < text.length; i++) {
      const ch = text.charCodeAt(i);
      a = Math.imul(a ^ ch, pa);
      b = Math.imul(b ^ ch, pb);
      c = Math.imul(c ^ ch, pc);
      d = Math.imul(d ^ ch, pd);
    }
  }
  return [a, b, c, d].map((h) => (fmix(h) >>> 0).toString(16).padStart(8, '0')).join('');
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
