import type { Manifest, ManifestEntry } from '../core/types';
import { utf8Length } from '../core/utf8Length';
import { CAP_DELETION_REVIVAL, CAP_DELETION_SEEN, CAP_MANIFEST_PARTS, type ChannelMessage, type DecodedMessage, type ManifestMessage } from './messages';

/** Manifests above this many bytes are split for peers that can reassemble them. */
export const MANIFEST_SPLIT_BYTES = 200_000;
export const MANIFEST_PART_BYTES = 120_000;
const MAX_MANIFEST_PARTS = 100_000;

export interface ManifestChannel {
  send(peerId: string, msg: ChannelMessage): boolean;
  hasCap(peerId: string, cap: string): boolean;
}

/** A manifest too large for one channel message goes in parts to peers that can join them. */
export function sendManifestOver(links: ManifestChannel, peerId: string, folderId: number, manifest: Manifest, newId: () => string): boolean {
  // Peers that do not read `seen`, `revivedByEdit` or `deletedRevivedAt` get the manifest as they know it.
  const history = links.hasCap(peerId, CAP_DELETION_SEEN);
  const revivals = links.hasCap(peerId, CAP_DELETION_REVIVAL);
  const unread = (e: ManifestEntry) => (!history && (e.seen !== undefined || e.revivedByEdit !== undefined)) || (!revivals && e.deletedRevivedAt !== undefined);
  if (manifest.some(unread)) {
    manifest = manifest.map((e) => {
      if (!unread(e)) return e;
      const out = { ...e };
      if (!history) {
        delete out.seen;
        delete out.revivedByEdit;
      }
      if (!revivals) delete out.deletedRevivedAt;
      return out;
    });
  }
  const whole: ManifestMessage = { type: 'manifest', folderId, manifest };
  if (!links.hasCap(peerId, CAP_MANIFEST_PARTS) || utf8Length(JSON.stringify(whole), MANIFEST_SPLIT_BYTES) <= MANIFEST_SPLIT_BYTES) {
    return links.send(peerId, whole);
  }
  const parts: Manifest[] = [[]];
  let bytes = 0;
  for (const e of manifest) {
    const n = utf8Length(JSON.stringify(e)) + 1;
    if (bytes + n > MANIFEST_PART_BYTES && parts[parts.length - 1].length > 0) {
      parts.push([]);
      bytes = 0;
    }
    parts[parts.length - 1].push(e);
    bytes += n;
  }
  const id = newId();
  let ok = true;
  parts.forEach((slice, index) => {
    ok = links.send(peerId, { type: 'manifest', folderId, manifest: slice, part: { id, index, count: parts.length } }) && ok;
  });
  return ok;
}

const pairKey = (peerId: string, folderId: number) => `${peerId}:${folderId}`;

/** Joins the parts of split manifests, per peer and folder. */
export class ManifestAssembler {
  private partial = new Map<string, { id: string; next: number; entries: Manifest }>();

  /** The whole list once complete; null while parts are missing or when they came out of order. */
  take(peerId: string, msg: DecodedMessage): Manifest | null {
    const manifest = msg.manifest as Manifest;
    const part = msg.part as { id?: unknown; index?: unknown; count?: unknown } | undefined;
    if (part === undefined) return manifest;
    const key = pairKey(peerId, msg.folderId as number);
    const { id, index, count } = part ?? {};
    if (typeof id !== 'string' || !Number.isInteger(index) || !Number.isInteger(count) || (count as number) < 1 || (count as number) > MAX_MANIFEST_PARTS) {
      this.partial.delete(key);
      return null;
    }
    let acc = this.partial.get(key);
    if (index === 0) {
      acc = { id, next: 0, entries: [] };
      this.partial.set(key, acc);
    }
    if (!acc || acc.id !== id || acc.next !== index) {
      this.partial.delete(key);
      return null;
    }
    acc.entries.push(...manifest);
    acc.next++;
    if (acc.next < (count as number)) return null;
    this.partial.delete(key);
    return acc.entries;
  }

  dropPeer(peerId: string): void {
    for (const k of [...this.partial.keys()]) if (k.startsWith(peerId + ':')) this.partial.delete(k);
  }
}
