// How a download ends: recorded and acknowledged, held back after a local edit
// or failure, retried after a hash mismatch, or abandoned.
import { PART_SUFFIX } from '../../core/internalPaths';
import { isoAt } from '../../core/time';
import { copyToTrash } from '../../core/trash';
import type { ManifestEntry } from '../../core/types';
import { peerSeen } from '../../core/versionHistory';
import { returnedPartHolds, trashReturnedPart } from '../returnedPart';
import { type DownloadMeta, keyOf, replacesUnshared, splitKey } from './downloadState';
import type { TransferContext } from './transferContext';
import { HASH_RETRY_DELAY_MS, MAX_HASH_ATTEMPTS } from './transferDeps';

export class Outcomes {
  constructor(private readonly c: TransferContext) {}

  /** The local file changed since the pull was decided: it stays, and the download is held back like a failed one until the next scan. */
  async keepLocalEdit(peerId: string, folderId: number, path: string, localPath: string, meta: DownloadMeta, partWritten: boolean): Promise<void> {
    this.c.deps.logger.info(`[nuvok] ${path} changed locally during download — keeping the local edit`);
    if (partWritten) await this.discardReturnedPart(localPath, path, meta.hash);
    this.c.markFailed(keyOf(peerId, folderId, path), meta);
    this.c.cleanup(keyOf(peerId, folderId, path));
    return void this.c.advance(peerId, folderId);
  }

  /** Only a partial file that holds the download is deleted; a user's save swapped into it goes to the trash. */
  private async discardReturnedPart(localPath: string, path: string, download: string): Promise<void> {
    const { fs, logger, clock } = this.c.deps;
    if ((await returnedPartHolds(fs, localPath, path, download)) === 'delete') return this.c.discardPart(localPath, path + PART_SUFFIX);
    if (await trashReturnedPart(fs, localPath, path, logger, clock.now)) this.c.deps.partials?.done(localPath, path);
  }

  /** Given up for now, with a partial file that may hold something else than the download: only the download is deleted. */
  async giveUpChecked(peerId: string, folderId: number, localPath: string, key: string, meta: DownloadMeta): Promise<void> {
    const { path } = splitKey(key);
    this.c.markFailed(key, meta);
    this.c.cleanup(key);
    await this.discardReturnedPart(localPath, path, meta.hash);
    return void this.c.advance(peerId, folderId);
  }

  async giveUpForNow(peerId: string, folderId: number, localPath: string, key: string, meta: DownloadMeta, partPath: string | null): Promise<void> {
    this.c.markFailed(key, meta);
    this.c.cleanup(key);
    if (partPath !== null) await this.c.discardPart(localPath, partPath);
    return void this.c.advance(peerId, folderId);
  }

  /** The file is in place: the index, the local manifest and the peer hear of it. */
  recordCommitted(peerId: string, folderId: number, path: string, localPath: string, meta: DownloadMeta): void {
    const ctx = this.c.deps;
    const key = keyOf(peerId, folderId, path);
    let recorded = false;
    try {
      const entry: ManifestEntry = { id: path, name: meta.name, size: meta.size, hash: meta.hash, updatedAt: meta.updatedAt, deleted: false };
      if (meta.revivedAt) entry.revivedAt = meta.revivedAt;
      if (meta.revivedAt && meta.revivedByEdit) entry.revivedByEdit = true;
      if (meta.ancestors.length > 0) entry.seen = meta.ancestors;
      ctx.store.recordDownloadedFile(localPath, entry);
      ctx.local.noteCommitted(localPath, entry);
      recorded = true;
      this.c.noteLocalChange(localPath, path);
    } catch {
      /* the file is in place; the next scan records it */
    }
    ctx.scanner.releasePath(localPath, path);
    this.c.forgetHalfCopies(localPath, path);
    this.c.cleanup(key);
    this.c.failedDownloads.delete(key);
    ctx.links.send(peerId, { type: 'transfer_ack', folderId, path });
    try {
      ctx.store.recordPeerHealth(localPath, peerId, { lastTransferAt: isoAt(ctx.clock.now()) });
    } catch {
      /* ignored */
    }
    void this.c.advance(peerId, folderId, !recorded);
  }

  /**
   * The later version wins and no conflict copy is made; but a local version
   * the incoming one was not made from may exist nowhere else, so before it
   * is replaced it is copied into the folder's trash, whatever the trash
   * setting. False when that copy could not be made: the local version then
   * stays for now.
   */
  async keepUnsharedVersion(localPath: string, path: string, meta: DownloadMeta): Promise<boolean> {
    const ctx = this.c.deps;
    if (!replacesUnshared(meta, ctx.store.load(localPath).get(path))) return true;
    let kept: string | null | false = false;
    try {
      kept = await copyToTrash(ctx.fs, localPath, path, meta.baseSize, ctx.clock.now);
    } catch (err) {
      ctx.logger.warn(`[nuvok] ${path}: could not keep the local version in the trash`, err);
      return false;
    }
    if (kept === false) {
      ctx.logger.warn(`[nuvok] ${path}: could not keep the local version in the trash`);
      return false;
    }
    if (kept !== null) this.noteKept(localPath, path, kept);
    return true;
  }

  /** A local version no peer holds was replaced and is kept at `trashPath`: the log and the user hear of it. */
  noteKept(localPath: string, path: string, trashPath: string): void {
    this.c.deps.logger.info(`[nuvok] ${path}: the local version no peer holds is replaced by a newer one and kept in the trash`);
    this.c.deps.onVersionKept?.(localPath, path, trashPath);
  }

  async onHashMismatch(peerId: string, folderId: number, path: string, computed: string, meta: DownloadMeta): Promise<void> {
    const ctx = this.c.deps;
    const key = keyOf(peerId, folderId, path);
    const localPath = this.c.localPathOf(peerId, folderId)!;
    const count = (this.c.retries.get(key) ?? 0) + 1;
    this.c.retries.set(key, count);
    ctx.logger.warn(`[nuvok] hash mismatch for ${path} (try ${count}) — ${computed} != ${meta.hash}`);
    if (this.c.useTemp) await this.c.discardPart(localPath, path + PART_SUFFIX);
    this.c.offsets.delete(key);
    if (count >= MAX_HASH_ATTEMPTS) {
      this.c.markFailed(key, meta);
      this.c.setRow(peerId, folderId, path, 'conflict');
      this.c.cleanup(key);
      return void this.c.advance(peerId, folderId);
    }
    ctx.clock.setTimeout(() => {
      if (!ctx.links.isOpen(peerId) || !this.c.active.has(key)) return this.c.cleanup(key);
      const current = ctx.peerManifests.get(peerId, folderId).find((e) => e.id === path && !e.deleted);
      if (!current) {
        this.c.setRow(peerId, folderId, path, 'conflict');
        this.c.cleanup(key);
        return void this.c.advance(peerId, folderId);
      }
      this.c.meta.set(key, { hash: current.hash, size: current.size, updatedAt: current.updatedAt, revivedAt: current.revivedAt, revivedByEdit: current.revivedByEdit === true ? true : undefined, ancestors: peerSeen(current), name: current.name, baseHash: meta.baseHash, baseSize: meta.baseSize });
      void this.c.startDownload(peerId, folderId, path);
    }, HASH_RETRY_DELAY_MS);
  }

  async abortDownload(peerId: string, folderId: number, path: string, tried?: { hash: string; updatedAt: string }): Promise<void> {
    const key = keyOf(peerId, folderId, path);
    const failed = tried ?? this.c.deps.peerManifests.get(peerId, folderId).find((e) => e.id === path);
    if (failed) this.c.markFailed(key, failed);
    const localPath = this.c.localPathOf(peerId, folderId);
    this.c.cleanup(key);
    if (localPath && this.c.useTemp) await this.c.discardPart(localPath, path + PART_SUFFIX);
    const status = this.c.rowStatus(peerId, folderId, path);
    if (status === 'downloading' || status === 'synced') this.c.setRow(peerId, folderId, path, 'pending');
    if (localPath) void this.c.advance(peerId, folderId);
  }

  finishOnEof(peerId: string, folderId: number, path: string): Promise<void> {
    // Only a download we are running can be ended by the peer, and only while
    // it still waits for chunks: one whose chunks are all in is being checked
    // and put in place (an end of file then answers a request the channel
    // repeated), and its partial file must not go from under the commit.
    const key = keyOf(peerId, folderId, path);
    if (!this.c.active.has(key) || !this.c.flights.has(key)) return Promise.resolve();
    return this.abortDownload(peerId, folderId, path);
  }
}
