// Scheduling: which downloads start, in the order of the peer's manifest, with
// a pull cursor per peer and folder so a finished file costs a few checks.
import { manifestById } from '../../core/manifestIndex';
import { isHeldBack, shouldPull } from '../../core/pullRules';
import type { Manifest, ManifestEntry } from '../../core/types';
import { peerSeen } from '../../core/versionHistory';
import { CAP_DELETION_REVIVAL } from '../../link/messages';
import { keyOf } from './downloadState';
import type { TransferContext } from './transferContext';
import { SLOTS_PER_FOLDER } from './transferDeps';

export class Scheduler {
  constructor(private readonly c: TransferContext) {}

  private activeCount(peerId: string, folderId: number): number {
    return this.c.running.get(`${peerId}:${folderId}`)?.size ?? 0;
  }

  /** `active` by peer and folder, so scheduling does not walk every download to count or find one. */
  private markRunning(peerId: string, folderId: number, path: string): void {
    const pair = `${peerId}:${folderId}`;
    let paths = this.c.running.get(pair);
    if (!paths) this.c.running.set(pair, (paths = new Set()));
    paths.add(path);
    this.c.active.add(keyOf(peerId, folderId, path));
  }

  /** Whether any download into the local folder is running. */
  downloadsInto(localPath: string): boolean {
    for (const pair of this.c.running.keys()) {
      const [peerId, folderId] = pair.split(':', 2);
      if (this.c.localPathOf(peerId, Number(folderId)) === localPath) return true;
    }
    return false;
  }

  /** Whether a download from any peer is writing this file (from its start until it is put in place or given up). */
  isDownloadingInto(localPath: string, path: string): boolean {
    return this.c.writers.has(`${localPath}\0${path}`);
  }

  hasActiveFor(peerId: string, folderId: number, path: string): boolean {
    return this.c.active.has(keyOf(peerId, folderId, path));
  }

  /**
   * Start downloads into the free slots, in the order of the peer's manifest.
   * Each manifest pair is walked once: entries found nothing to pull stay
   * behind the cursor until either manifest is replaced (or the local one
   * takes in a file at that path); only the ones worth pulling, running or
   * held back, are looked at again. So a finished file costs a few checks,
   * not a walk over the whole folder.
   */
  scheduleDownloads(peerId: string, folderId: number, peerManifest: Manifest, localManifest: Manifest): void {
    if (!this.c.deps.bindings.mayReceive(peerId, folderId)) return;
    if (this.c.halfCopied.size > 0) this.c.dropDeletedHalfCopies(peerId, folderId, peerManifest);
    let free = (this.c.deps.slotsPerFolder ?? SLOTS_PER_FOLDER) - this.activeCount(peerId, folderId);
    if (free <= 0) return;
    const localPath = this.c.localPathOf(peerId, folderId);
    const pair = `${peerId}:${folderId}`;
    let cursor = this.c.cursors.get(pair);
    if (!cursor || cursor.peer !== peerManifest) this.c.dropAbandoned(peerId, folderId, peerManifest, localPath);
    if (!cursor || cursor.peer !== peerManifest || cursor.local !== localManifest || cursor.localPath !== localPath) {
      cursor = { peer: peerManifest, local: localManifest, localPath, next: 0, again: new Map(), parked: new Map() };
      this.c.cursors.set(pair, cursor);
    }
    const local = manifestById(localManifest);
    const now = this.c.deps.clock.now();
    const consider = (r: ManifestEntry): void => {
      // A running download is looked at again once it ends, not at every pass while hundreds run.
      if (this.c.running.get(pair)?.has(r.id)) {
        cursor.again.delete(r.id);
        cursor.parked.set(r.id, r);
        return;
      }
      const key = keyOf(peerId, folderId, r.id);
      const l = local.get(r.id);
      const i = localPath ? this.c.deps.store.load(localPath).get(r.id) : undefined;
      if (!shouldPull(r, l, i, undefined, now, this.c.deps.links.hasCap(peerId, CAP_DELETION_REVIVAL)) || (localPath && this.c.deps.ownData?.covers(localPath, r.id))) {
        cursor.again.delete(r.id);
        return;
      }
      if (localPath && this.c.nameTaken(peerId, folderId, localPath, r.id, local, localManifest, peerManifest)) {
        cursor.again.delete(r.id);
        return;
      }
      if (!cursor.again.has(r.id)) cursor.again.set(r.id, r);
      if (isHeldBack(r, this.c.failedDownloads.get(key), now)) return;
      // Being put in place (its slot freed by a channel that closed meanwhile): looked at again once that ends.
      if (this.c.committing.has(key)) return;
      // Until the folder's state file is read (after lost web storage, while the folder was away) nothing here is known: a file deleted meanwhile would come back.
      if (localPath && this.c.deps.store.isHydrated?.(localPath) === false) return;
      const target = `${localPath}\0${r.id}`;
      const writer = this.c.writers.get(target);
      if ((writer !== undefined && writer !== key) || this.c.discarding.has(target)) return;
      // Two names differing only in case may be one file on this disk: one download at a time.
      const folded = target.toLowerCase();
      const caseWriter = this.c.caseWriters.get(folded);
      if (caseWriter !== undefined && caseWriter !== key) return;
      const landing = writer === undefined ? this.c.landing.get(target) : undefined;
      if (landing) return void landing.waiting.add(pair);
      this.c.writers.set(target, key);
      this.c.writing.set(key, target);
      this.c.caseWriters.set(folded, key);
      const prev = this.c.meta.get(key);
      // A resumed download only continues the same version; another version starts over.
      if (prev && prev.hash !== r.hash) {
        this.c.offsets.delete(key);
        this.c.retries.delete(key);
      }
      this.markRunning(peerId, folderId, r.id);
      cursor.again.delete(r.id);
      cursor.parked.set(r.id, r);
      this.c.meta.set(key, {
        hash: r.hash,
        size: r.size,
        updatedAt: r.updatedAt,
        revivedAt: r.revivedAt,
        revivedByEdit: r.revivedByEdit === true ? true : undefined,
        ancestors: peerSeen(r),
        name: r.name,
        baseHash: l && !l.deleted ? l.hash : null,
        baseSize: l && !l.deleted ? l.size : 0,
      });
      free--;
      void this.c.startDownload(peerId, folderId, r.id);
    };
    // Earlier candidates first, so the manifest's order is kept.
    for (const r of cursor.again.values()) {
      if (free <= 0) return;
      consider(r);
    }
    while (free > 0 && cursor.next < peerManifest.length) {
      const r = peerManifest[cursor.next++];
      if (r && typeof r.id === 'string') consider(r);
    }
  }

  /** A local file changed outside a scan: look at that path again for every peer of the folder. */
  noteLocalChange(localPath: string, path: string): void {
    for (const cursor of this.c.cursors.values()) {
      if (cursor.localPath !== localPath || cursor.again.has(path)) continue;
      // One not reached yet is simply looked at twice.
      const r = manifestById(cursor.peer).get(path);
      if (r) cursor.again.set(path, r);
    }
  }

  dropCursors(peerId: string): void {
    for (const k of [...this.c.cursors.keys()]) if (k.startsWith(peerId + ':')) this.c.cursors.delete(k);
  }
}
