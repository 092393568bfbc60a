import { deletionTime, isLive, isTombstone } from './indexStore';
import { isInternalPath, isUnsafeRelativePath } from './internalPaths';
import { isLater, parseTime } from './time';
import type { IndexEntry, ManifestEntry } from './types';
import { deletesRevival } from './versionHistory';

export const FAILED_HOLD_MS = 120_000;

export interface FailedDownload {
  hash: string;
  updatedAt: string;
  failedAt: number;
}

/** A download of this very version failed a short while ago: wait before trying again. */
export function isHeldBack(r: ManifestEntry, failed: FailedDownload | undefined, now: number): boolean {
  return !!failed && failed.hash === r.hash && failed.updatedAt === r.updatedAt && now - failed.failedAt < FAILED_HOLD_MS;
}

const effective = (e: { updatedAt?: string; revivedAt?: string }): number =>
  Math.max(parseTime(e.updatedAt) ?? 0, parseTime(e.revivedAt) ?? 0);

/**
 * Whether a live remote entry R should be pulled, given the local manifest
 * entry L, the index entry I and any failed-download mark. Between two
 * versions the later effective time wins; equal times keep the local one.
 * `peerHonoursRevivals`: the peer is told, and acts on, which revival a
 * deletion here removed (so the two sides cannot each wait for the other).
 */
export function shouldPull(
  r: ManifestEntry,
  l: ManifestEntry | undefined,
  i: IndexEntry | undefined,
  failed: FailedDownload | undefined,
  now: number,
  peerHonoursRevivals = false,
): boolean {
  if (r.deleted === true) return false;
  // Same content, live on both sides: nothing to do (the common case, kept cheap).
  if (l && l.deleted !== true && l.hash === r.hash && (!i || (i.deleted !== true && i.autoDeleted !== true))) return false;
  if (isUnsafeRelativePath(r.id) || isInternalPath(r.id, r.name)) return false;
  if (isHeldBack(r, failed, now)) return false;
  // The index holds this very version but the local manifest does not list
  // it (built before the index was read, or before a scan looked): whether
  // the file is there or was deleted meanwhile is for a scan to say.
  if ((!l || l.deleted === true) && i && isLive(i) && i.hash === r.hash) return false;
  const localTime = i ? parseTime(deletionTime(i)) : l ? parseTime(l.deletedAt) : null;
  const rRev = parseTime(r.revivedAt);
  // An edit's revival does not undo a deletion of that very edit (nor of a later one): the deleting device saw it.
  // Nor does the very revival the deletion here removed (a peer that has not heard which fields we read sends it without saying it was an edit).
  const editDeleted =
    !!i && ((r.revivedByEdit === true && isTombstone(i) && (i.hash === r.hash || (Array.isArray(i.seen) && i.seen.includes(r.hash)))) || (peerHonoursRevivals && deletesRevival(i, r)));
  const revivedLater = !editDeleted && rRev !== null && (localTime === null || localTime < rRev);
  const rUpd = parseTime(r.updatedAt);
  let unseenEdit = false;
  if (i && isTombstone(i) && !revivedLater) {
    if (r.hash === i.hash) return false;
    // A version the deletion never saw is an edit it cannot have meant: it
    // wins. So is one whose device held the deleted version before it (a
    // tombstone heard of without its history cannot tell), unless it is an
    // edit's content the deletion saw: its device then took it over a
    // deletion that had not seen it, beside the deleted version, not after
    // it (two such versions each say they came after the other). One the deletion
    // saw comes back only when dated after it, and after the deleted version
    // too (which came after it: a date before that is the same file on a
    // clock ahead, not a return); and never when it is an edit's content: its
    // date is the edit's, on the editing device's clock, and a return after
    // the deletion would carry a revival of its own.
    unseenEdit = (Array.isArray(i.seen) && !i.seen.includes(r.hash)) || (!editDeleted && Array.isArray(r.seen) && r.seen.includes(i.hash));
    const deletedAfter = Math.max(parseTime(deletionTime(i)) ?? 0, parseTime(i.updatedAt) ?? 0);
    if (!unseenEdit && (editDeleted || rUpd === null || !isLater(rUpd, deletedAfter))) return false;
  }
  const autoDeleted = i?.autoDeleted === true;
  if (autoDeleted && !isLater(rUpd, parseTime(i!.updatedAt)) && r.hash === i!.hash) return false;
  if (l && l.deleted === true && !revivedLater && !unseenEdit && !isLater(rUpd, parseTime(deletionTime(l)))) return false;
  if (!l || l.deleted === true || autoDeleted) return true;
  if (r.hash === l.hash) return false;
  // When one version's device held the other before it, the one that came
  // after wins, whatever the clocks say. Only a peer that tells its history
  // is judged so (it judges the same way); between others the later time wins.
  if (Array.isArray(r.seen)) {
    const localSeen = Array.isArray(l.seen) ? l.seen : i?.seen ?? [];
    const remoteAfter = r.seen.includes(l.hash);
    if (remoteAfter !== localSeen.includes(r.hash)) return remoteAfter;
  }
  return effective(r) > effective(l);
}
