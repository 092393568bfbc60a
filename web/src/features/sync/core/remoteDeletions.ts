import type { FolderScanner } from './folderScanner';
import { deletionTime, isLive, type IndexStore } from './indexStore';
import { isInternalPath, isUnsafeRelativePath } from './internalPaths';
import type { SyncFs } from './syncFs';
import { parseTime } from './time';
import { moveToTrash, removeIfUnchanged, type CheckedRemoval } from './trash';
import { manifestById } from './manifestIndex';
import type { Clock, Logger, Manifest, ManifestEntry } from './types';
import { deletionCovers } from './versionHistory';

const UNTRUSTED_WARN_MS = 60_000;

export interface RemoteDeletionDeps {
  fs: SyncFs;
  store: IndexStore;
  scanner: FolderScanner;
  logger: Logger;
  clock: Clock;
  getLocalManifest: (deviceId: string, folderId: number) => Promise<Manifest>;
  /** Per local path: when the untrusted warning was last written. */
  untrustedWarnedAt: Map<string, number>;
  /** The peer's manifest of this folder before the one being applied, if any. */
  previousPeerManifest?: Manifest;
  /** Whether a download into this path of the folder is under way. */
  downloadingInto?: (path: string) => boolean;
  /** Runs a removal at this path with no download starting there meanwhile. */
  whileRemoving?: <T>(path: string, act: () => Promise<T>) => Promise<T>;
}

/** Apply a peer's tombstones to this folder; true when a local file was removed. */
export async function applyRemoteDeletions(
  deps: RemoteDeletionDeps,
  deviceId: string,
  folderId: number,
  localPath: string,
  remote: Manifest,
  trashRetentionDays: number | null,
): Promise<boolean> {
  const { fs, store, scanner, logger, clock } = deps;
  if (!fs.deleteFile) return false;
  if (!(await scanner.ensureHealthy(localPath))) {
    const last = deps.untrustedWarnedAt.get(localPath);
    if (last === undefined || clock.now() - last >= UNTRUSTED_WARN_MS) {
      deps.untrustedWarnedAt.set(localPath, clock.now());
      logger.warn(`[nuvok] not applying remote deletions in folder ${folderId}: local folder is untrusted (missing)`);
    }
    return false;
  }
  const local = manifestById(await deps.getLocalManifest(deviceId, folderId));
  // A folder that cannot be listed is seen through the index: a file there
  // the index does not know of would be taken as gone, and once listed again
  // as come back after the deletion. Peers' deletions wait for a listing.
  if (scanner.listingFails(localPath)) return false;
  const tombstones = remote.filter((r) => r && r.deleted === true && typeof r.id === 'string' && !isUnsafeRelativePath(r.id) && !isInternalPath(r.id, r.name));
  let listedBefore: Map<string, ManifestEntry> | undefined;
  const peerListed = (id: string, hash: string): boolean => {
    if (!deps.previousPeerManifest?.length) return false;
    listedBefore ??= manifestById(deps.previousPeerManifest);
    const e = listedBefore.get(id);
    return !!e && e.deleted !== true && e.hash === hash;
  };
  let removed = false;
  for (const r of tombstones) {
    // The local entry as it is now, not when the loop began: the cached
    // manifest takes in downloads finishing while earlier deletions wait on
    // the disk. One recorded since the manifest was built and not in it (the
    // cache was dropped meanwhile) waits for the next manifest: taken for
    // absent, its file would stay on disk under a tombstone and come back.
    const l = local.get(r.id);
    if (!l || l.deleted === true) {
      const now = store.load(localPath).get(r.id);
      if (now && isLive(now)) continue;
      // Nor is one recorded under a download of that path under way: the
      // download would land over it and take it for a deletion its version
      // came after. Once the file is in place, the next manifest's deletion
      // is judged against it like any other.
      if (deps.downloadingInto?.(r.id)) continue;
      store.recordRemoteTombstone(localPath, r);
      continue;
    }
    // A download putting a version there now (on a host without rename, a
    // copy written into the file itself) would lose what it writes to the
    // removal: the deletion waits for the next manifest and is judged against
    // the file once it is in place.
    if (deps.downloadingInto?.(r.id)) continue;
    const rDel = parseTime(deletionTime(r));
    const lRev = parseTime(l.revivedAt);
    // A file come back here after the deletion stays. An edit here whose
    // result the deleting device then saw and deleted is no such thing, nor
    // is the very revival the deleting device held and deleted, whatever
    // the two clocks say.
    const revivalDeleted = typeof r.deletedRevivedAt === 'string' && r.deletedRevivedAt === l.revivedAt && r.hash === l.hash;
    if (lRev !== null && rDel !== null && lRev >= rDel && !revivalDeleted && !(l.revivedByEdit && l.hash && deletionCovers(r, l.hash))) continue;
    // What the file on disk must still hold for the deletion to go ahead.
    let expected = r.hash;
    if (r.hash && l.hash) {
      if (r.hash !== l.hash) {
        // Another version here. A deletion's time is when a scan noticed it,
        // so time cannot tell whether it meant this version: it goes only
        // when the deleting device had seen it (an earlier version it then
        // edited and deleted); an edit it never saw stays and goes back to it.
        if (!deletionCovers(r, l.hash) && !peerListed(r.id, l.hash)) {
          logger.warn(`[nuvok] keeping locally-modified ${r.id} in folder ${folderId} instead of honouring peer deletion (hash diverged)`);
          continue;
        }
        expected = l.hash;
      }
    } else {
      const lUpd = parseTime(l.updatedAt);
      if (rDel !== null && lUpd !== null && rDel <= lUpd) continue;
    }
    if (fs.hashFile && expected) {
      let onDisk: string | null = null;
      try {
        onDisk = await fs.hashFile({ folderPath: localPath, relativePath: r.id });
      } catch {
        onDisk = null;
      }
      if (onDisk && onDisk !== expected) {
        logger.warn(`[nuvok] keeping locally-modified ${r.id} in folder ${folderId} instead of honouring peer deletion (content diverged)`);
        continue;
      }
    }
    try {
      const remove = async (): Promise<CheckedRemoval | boolean> => {
        // Checked once more as it goes: a user's write since the hash above is not removed with it.
        const checked = expected ? await removeChecked(deps, localPath, r.id, expected, trashRetentionDays != null) : 'failed';
        if (checked !== 'failed') return checked;
        return (
          (trashRetentionDays == null
            ? await fs.deleteFile!({ folderPath: localPath, relativePath: r.id })
            : // A peer's deletion must not destroy the file when the trash cannot take it: it is tried again with the next manifest.
              await moveToTrash(fs, localPath, r.id, logger, clock.now)) === true &&
          // A removal that may have found no file says nothing once the folder itself has gone: nothing is recorded.
          (await scanner.folderTrust(localPath)) === 'ok'
        );
      };
      const outcome = deps.whileRemoving ? await deps.whileRemoving(r.id, remove) : await remove();
      if (outcome === 'changed') {
        logger.warn(`[nuvok] keeping locally-modified ${r.id} in folder ${folderId} instead of honouring peer deletion (changed as it was removed)`);
        continue;
      }
      const ok = outcome === 'removed' || outcome === true;
      if (ok) {
        store.recordRemoteTombstone(localPath, r);
        removed = true;
      }
    } catch (err) {
      logger.warn('[nuvok] failed to apply remote deletion', r.id, err);
    }
  }
  return removed;
}

/** The file goes only while it holds `expected`; scans leave the path alone while it is away. */
async function removeChecked(deps: RemoteDeletionDeps, folder: string, path: string, expected: string, keep: boolean): Promise<CheckedRemoval> {
  const heldAlready = deps.scanner.holdsPath(folder, path);
  if (!heldAlready) deps.scanner.holdPath(folder, path);
  try {
    return await removeIfUnchanged(deps.fs, folder, path, expected, keep, deps.logger, deps.clock.now);
  } finally {
    if (!heldAlready) deps.scanner.releasePath(folder, path);
  }
}
