import type { Manifest, ManifestEntry } from '../core/types';
import { utf8Length } from '../core/utf8Length';
import { DEFAULT_MAX_MESSAGE_BYTES } from '../../../shared/lib/channelLimit';
import { CAP_DELETION_REVIVAL, CAP_DELETION_SEEN, CAP_MANIFEST_PARTS, withEncodedText, type ChannelMessage, type DecodedMessage, type ManifestMessage, type ManifestPart } from './messages';

/** Manifests above this many bytes are split for peers that can reassemble them. */
export const MANIFEST_SPLIT_BYTES = 200_000;
export const MANIFEST_PART_BYTES = 120_000;
const MAX_MANIFEST_PARTS = 100_000;

export interface ManifestChannel {
  send(peerId: string, msg: ChannelMessage): boolean;
  hasCap(peerId: string, cap: string): boolean;
  /** The largest message the peer's channel takes; the usual figure when not given. */
  maxMessageBytes?(peerId: string): number;
}

/** Room kept in a message for everything around the entries (type, folder, part). */
const ENVELOPE_BYTES = 1_024;

/**
 * A manifest too large for one channel message goes in parts: to peers that
 * can join them, as numbered parts of one list; to any other peer, as several
 * ordinary manifests of the folder. Such a peer takes each one as it takes a
 * whole manifest: it applies the deletions it lists and pulls the newer files
 * it lists, and concludes nothing from files a message does not list, so
 * together they tell it what one message would have.
 */
export function sendManifestOver(links: ManifestChannel, peerId: string, folderId: number, manifest: Manifest, newId: () => string, peerListed: Manifest = []): boolean {
  manifest = asPeerReads(links, peerId, manifest);
  const limit = links.maxMessageBytes?.(peerId) ?? DEFAULT_MAX_MESSAGE_BYTES;
  const joins = links.hasCap(peerId, CAP_MANIFEST_PARTS);
  // Each entry is made text once: the sizes, the split and the messages' texts all come from it.
  const texts = new Map<ManifestEntry, EntryText>();
  const textOf = (e: ManifestEntry): EntryText => {
    let t = texts.get(e);
    if (!t) {
      const text = JSON.stringify(e);
      texts.set(e, (t = { text, bytes: utf8Length(text) }));
    }
    return t;
  };
  const single = joins ? Math.min(MANIFEST_SPLIT_BYTES, limit) : limit;
  const wholeBytes = manifest.reduce((sum, e) => sum + textOf(e).bytes + 1, utf8Length(manifestText(folderId, [])) - (manifest.length > 0 ? 1 : 0));
  if (wholeBytes <= single) return links.send(peerId, manifestMessage(folderId, manifest, textOf));
  // Such a peer keeps only the last message as the manifest it goes back to after each download:
  // what it lacks goes last, and what it already lists as it is goes first.
  // Filled from the end, so that the last message is a full one.
  const room = Math.max(1, Math.min(MANIFEST_PART_BYTES, limit - ENVELOPE_BYTES));
  const parts = joins ? splitEntries(manifest, room, textOf) : splitEntries([...newsLast(manifest, peerListed)].reverse(), room, textOf).reverse().map((p) => p.reverse());
  const id = joins ? newId() : '';
  let ok = true;
  parts.forEach((slice, index) => {
    ok = links.send(peerId, manifestMessage(folderId, slice, textOf, joins ? { id, index, count: parts.length } : undefined)) && ok;
  });
  return ok;
}

interface EntryText {
  text: string;
  bytes: number;
}

/** The compact JSON of a manifest message whose entries are given as their texts. */
function manifestText(folderId: number, entryTexts: string[], part?: ManifestPart): string {
  const tail = part ? `],"part":${JSON.stringify(part)}}` : ']}';
  return `{"type":"manifest","folderId":${JSON.stringify(folderId)},"manifest":[${entryTexts.join(',')}${tail}`;
}

function manifestMessage(folderId: number, entries: Manifest, textOf: (e: ManifestEntry) => EntryText, part?: ManifestPart): ManifestMessage {
  const msg: ManifestMessage = part ? { type: 'manifest', folderId, manifest: entries, part } : { type: 'manifest', folderId, manifest: entries };
  return withEncodedText(msg, manifestText(folderId, entries.map((e) => textOf(e).text), part));
}

/** Peers that do not read `seen`, `revivedByEdit` or `deletedRevivedAt` get the manifest as they know it (the same list when nothing is left out). */
export function asPeerReads(links: Pick<ManifestChannel, 'hasCap'>, peerId: string, manifest: Manifest): Manifest {
  const history = links.hasCap(peerId, CAP_DELETION_SEEN);
  const revivals = links.hasCap(peerId, CAP_DELETION_REVIVAL);
  const unread = (e: ManifestEntry) => (!history && (e.seen !== undefined || e.revivedByEdit !== undefined)) || (!revivals && e.deletedRevivedAt !== undefined);
  if (!manifest.some(unread)) return manifest;
  return manifest.map((e) => {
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

/** Entries the peer's own manifest lists with the same content and state first, the others after them, each in their order. */
function newsLast(manifest: Manifest, peerListed: Manifest): Manifest {
  if (peerListed.length === 0) return manifest;
  const theirs = new Map(peerListed.map((e) => [e.id, e]));
  const known = (e: ManifestEntry) => {
    const p = theirs.get(e.id);
    return !!p && p.hash === e.hash && !!p.deleted === !!e.deleted;
  };
  return [...manifest.filter(known), ...manifest.filter((e) => !known(e))];
}

/** The entries in runs of at most `bytes` of JSON each (an entry larger than that alone). */
function splitEntries(manifest: Manifest, bytes: number, textOf: (e: ManifestEntry) => EntryText): Manifest[] {
  const parts: Manifest[] = [[]];
  let size = 0;
  for (const e of manifest) {
    const n = textOf(e).bytes + 1;
    if (size + n > bytes && parts[parts.length - 1].length > 0) {
      parts.push([]);
      size = 0;
    }
    parts[parts.length - 1].push(e);
    size += n;
  }
  return parts;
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
