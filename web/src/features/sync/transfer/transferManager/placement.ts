// Putting a verified download in place: the hash check, then in one host call,
// by a swap that keeps a user's write, by rename or by copy.
import { PART_SUFFIX } from '../../core/internalPaths';
import { freeTrashPath } from '../../core/trash';
import type { PlacementResult } from '../../core/syncFs';
import { swapIntoPlace, type SwapResult } from '../swapIntoPlace';
import { type DownloadMeta, keyOf, replacesUnshared } from './downloadState';
import { MAX_HASH_ATTEMPTS } from './transferDeps';
import type { TransferContext } from './transferContext';

export class Placement {
  constructor(private readonly c: TransferContext) {}

  /** Whether the local file is still what it was when the pull was decided. */
  private async targetUnchanged(localPath: string, path: string, meta: DownloadMeta): Promise<boolean> {
    const { fs } = this.c.deps;
    try {
      if (fs.hashFile) {
        const now = (await fs.hashFile({ folderPath: localPath, relativePath: path })) ?? null;
        // No hash where no file was: some hosts answer so for a hash they could not take, so a read must agree.
        if (now !== null || meta.baseHash !== null || !fs.readFileChunk) return now === meta.baseHash;
      }
      if (meta.baseHash === null && fs.readFileChunk) {
        return (await fs.readFileChunk({ folderPath: localPath, relativePath: path, offset: 0, size: 1 })) == null;
      }
    } catch {
      // Cannot tell: a file there may be a new local edit nothing holds yet, so it stays for now.
      return false;
    }
    return true;
  }

  /** Whether the host can put this download in place in one call (never over a target a copy left half-done). */
  canPlace(key: string): boolean {
    return !!this.c.deps.fs.placeFile && !!this.c.deps.fs.renameFile && !!this.c.meta.get(key)?.hash && !this.c.halfCopied.has(key);
  }

  /** `whole`: the file's content, not written yet (a file of one chunk). */
  async commitDownload(peerId: string, folderId: number, path: string, whole?: Uint8Array): Promise<void> {
    const key = keyOf(peerId, folderId, path);
    this.c.committing.add(key);
    try {
      await this.commitDownloadNow(peerId, folderId, path, whole);
    } finally {
      this.c.committing.delete(key);
    }
  }

  private async commitDownloadNow(peerId: string, folderId: number, path: string, whole?: Uint8Array): Promise<void> {
    const ctx = this.c.deps;
    const key = keyOf(peerId, folderId, path);
    const localPath = this.c.localPathOf(peerId, folderId);
    const meta = this.c.meta.get(key);
    const partPath = this.c.useTemp ? path + PART_SUFFIX : path;
    if (!localPath || !meta) {
      this.c.cleanup(key);
      if (localPath && this.c.useTemp && !whole) await this.c.discardPart(localPath, partPath);
      return;
    }
    if (this.canPlace(key)) return this.placeDownload(peerId, folderId, path, localPath, meta, whole);
    // The reads are asked for at once: each is a round trip through the host.
    const half = this.c.halfCopied.has(key);
    const unchanged = !this.c.useTemp ? Promise.resolve(true) : half ? this.c.halfCopyUntouched(localPath, path, this.c.halfCopied.get(key)) : this.targetUnchanged(localPath, path, meta);
    const trusted = this.c.trust.current(localPath);
    if (meta.hash && ctx.fs.hashFile) {
      let computed: string | null = null;
      try {
        computed = await ctx.fs.hashFile({ folderPath: localPath, relativePath: partPath });
      } catch {
        computed = null;
      }
      // A hash that cannot be taken proves nothing: it counts as a failed attempt.
      if (computed !== meta.hash) {
        await Promise.all([unchanged, trusted]);
        return this.c.onHashMismatch(peerId, folderId, path, computed ?? 'no hash', meta);
      }
    }
    if (!(await trusted)) {
      // Nothing goes into a folder that lost its trust; the written file waits, and is checked again, for the next attempt.
      await unchanged;
      this.c.notePaused(localPath, folderId, path);
      return this.c.release(key);
    }
    if (this.c.useTemp && this.canSwap(key)) return this.swapDownload(peerId, folderId, path, localPath, meta, await unchanged);
    if (this.c.useTemp) {
      // A target left half-copied by an earlier attempt is ours to overwrite, unless a user wrote it since.
      let same = await unchanged;
      let kept = true;
      const renaming = !!ctx.fs.renameFile;
      let first: string | null | undefined;
      if (same && !half) {
        kept = await this.c.keepUnsharedVersion(localPath, path, meta);
        // A copy's first slice is read before that last look, so nothing but the look comes between it and the first write.
        if (kept && !renaming && meta.size > 0) first = await this.c.firstSlice(localPath, partPath);
        // Looked at again just before the file is put in place: a user's write during the steps above is not replaced.
        if (kept) same = await this.targetUnchanged(localPath, path, meta);
      } else if (same && this.c.halfCopied.get(key) === null) {
        kept = await this.c.keepUnknownHalfCopy(localPath, path);
      }
      if (!same) {
        if (half) {
          this.c.forgetHalfCopies(localPath, path);
          ctx.scanner.releasePath(localPath, path);
        }
        return this.c.keepLocalEdit(peerId, folderId, path, localPath, meta, true);
      }
      if (!kept) return this.c.giveUpForNow(peerId, folderId, localPath, key, meta, partPath);
      ctx.scanner.expectEcho(localPath, path);
      if (!renaming) {
        ctx.scanner.holdPath(localPath, path);
        this.c.halfCopied.set(key, null);
      }
      // Where nothing was, the rename must not replace: a file made there a moment ago is a new local version.
      const fresh = renaming && meta.baseHash === null && !half;
      let placed = false;
      const copy = { touched: false };
      try {
        placed = renaming
          ? (await ctx.fs.renameFile!({ folderPath: localPath, fromRelativePath: partPath, toRelativePath: path, ...(fresh ? { noReplace: true } : {}) })) === true
          : await this.c.copyIntoPlace(localPath, partPath, path, meta.size, copy, first);
        if (!placed) throw new Error('rename failed');
        // A copied partial file is on record until it is really removed.
        if (renaming) ctx.partials?.done(localPath, path);
      } catch (err) {
        // Refused for a file made there meanwhile: it stays, a new local version the scan finds and syncs by the usual
        // rules; the download is not lost (the peer that sent it holds it), and is held back as after any local edit.
        if (fresh && !(await this.targetUnchanged(localPath, path, meta))) return this.c.keepLocalEdit(peerId, folderId, path, localPath, meta, true);
        ctx.logger.error('[nuvok] atomic commit (rename) failed', err);
        this.c.markFailed(key, meta);
        this.c.setRow(peerId, folderId, path, 'conflict');
        this.c.cleanup(key);
        await this.c.discardPart(localPath, partPath);
        // A copy that stopped half-way stays held: its target is not a version of the file.
        if (!renaming) await this.c.noteHalfCopy(key, localPath, path, copy.touched, meta.baseHash);
        return void this.c.advance(peerId, folderId);
      }
    }
    this.c.recordCommitted(peerId, folderId, path, localPath, meta);
  }

  /** Whether a download replaces an existing version by moving it aside first (hosts that rename but cannot place in one call). */
  private canSwap(key: string): boolean {
    return !!this.c.deps.fs.renameFile && !!this.c.deps.fs.hashFile && !!this.c.meta.get(key)?.baseHash && !this.c.halfCopied.has(key);
  }

  /** Put a checked partial file in place of the version the pull was decided on, taking back a user's write made meanwhile. */
  private async swapDownload(peerId: string, folderId: number, path: string, localPath: string, meta: DownloadMeta, same: boolean): Promise<void> {
    const ctx = this.c.deps;
    const key = keyOf(peerId, folderId, path);
    if (!same) return this.c.keepLocalEdit(peerId, folderId, path, localPath, meta, true);
    const base = meta.baseHash!;
    const keepBase = replacesUnshared(meta, ctx.store.load(localPath).get(path));
    ctx.scanner.expectEcho(localPath, path);
    const heldAlready = ctx.scanner.holdsPath(localPath, path);
    if (!heldAlready) ctx.scanner.holdPath(localPath, path);
    let result: SwapResult;
    try {
      result = await swapIntoPlace(ctx.fs, { folderPath: localPath, partPath: path + PART_SUFFIX, path, base, hash: meta.hash, keepBase }, ctx.logger, ctx.clock.now, (aside) =>
        this.c.noteKept(localPath, path, aside),
      );
    } finally {
      if (!heldAlready) ctx.scanner.releasePath(localPath, path);
    }
    if (result === 'untouched') return this.c.keepLocalEdit(peerId, folderId, path, localPath, meta, true);
    if (result === 'failed') {
      ctx.logger.error('[nuvok] atomic commit (rename) failed', path);
      this.c.setRow(peerId, folderId, path, 'conflict');
      return this.c.giveUpForNow(peerId, folderId, localPath, key, meta, path + PART_SUFFIX);
    }
    // A changed file leaves the download (or a save) in the partial file: its record goes once that is removed.
    if (result === 'changed') return this.c.keepLocalEdit(peerId, folderId, path, localPath, meta, true);
    ctx.partials?.done(localPath, path);
    this.c.recordCommitted(peerId, folderId, path, localPath, meta);
  }

  /**
   * Put in place by the host in one call: the bytes of a file of one chunk
   * (or its partial file as written), checked against the version's hash,
   * over a target that still holds what the pull was decided on.
   */
  private async placeDownload(peerId: string, folderId: number, path: string, localPath: string, meta: DownloadMeta, whole?: Uint8Array): Promise<void> {
    const ctx = this.c.deps;
    const key = keyOf(peerId, folderId, path);
    const partPath = path + PART_SUFFIX;
    if (!(await this.c.trust.current(localPath))) {
      // Nothing goes into a folder that lost its trust; a written partial file waits for the next attempt.
      this.c.notePaused(localPath, folderId, path);
      return this.c.release(key);
    }
    // The version replaced goes into the trash in the same call, when no other device may hold it.
    let keepAs: string | undefined;
    if (replacesUnshared(meta, ctx.store.load(localPath).get(path))) {
      keepAs = (await freeTrashPath(ctx.fs, localPath, path, new Date(ctx.clock.now()))) ?? undefined;
      if (keepAs === undefined) {
        ctx.logger.warn(`[nuvok] ${path}: could not keep the local version in the trash`);
        return this.c.giveUpForNow(peerId, folderId, localPath, key, meta, whole ? null : partPath);
      }
    }
    if (whole) {
      ctx.partials?.note(localPath, path, true);
      this.c.expectFolderEchoes(localPath, path);
    }
    ctx.scanner.expectEcho(localPath, path);
    let result: PlacementResult | null = null;
    let failure: unknown = new Error('no answer');
    try {
      result = await ctx.fs.placeFile!({ folderPath: localPath, relativePath: path, partPath, hash: meta.hash, expected: meta.baseHash, data: whole, ...(keepAs ? { keepAs } : {}) });
    } catch (err) {
      failure = err;
    }
    if (result && typeof result === 'object') {
      if (result.placed) {
        ctx.partials?.done(localPath, path);
        if (keepAs) this.c.noteKept(localPath, path, keepAs);
        return this.c.recordCommitted(peerId, folderId, path, localPath, meta);
      }
      if (result.reason === 'hash') return this.c.onHashMismatch(peerId, folderId, path, result.computed, meta);
      return this.c.keepLocalEdit(peerId, folderId, path, localPath, meta, true);
    }
    // A folder gone (a drive unplugged) since the check: the download waits for it like any paused one.
    if (!(await this.c.trust.current(localPath))) {
      this.c.notePaused(localPath, folderId, path);
      return this.c.release(key);
    }
    // No partial file to place: the end of an earlier attempt at this version removed it. Nothing failed; the download
    // starts over, as a failed attempt counts (a host whose writes leave no file ends as a failure after a few).
    const attempts = (this.c.retries.get(key) ?? 0) + 1;
    if (!whole && attempts < MAX_HASH_ATTEMPTS && (await this.partMissing(localPath, partPath))) {
      this.c.retries.set(key, attempts);
      ctx.logger.info(`[nuvok] ${path}: its partial file was removed by an earlier attempt — downloading it again`);
      this.c.offsets.delete(key);
      this.c.release(key);
      return void this.c.advance(peerId, folderId);
    }
    ctx.logger.error('[nuvok] could not put the downloaded file in place', failure);
    this.c.setRow(peerId, folderId, path, 'conflict');
    // A failure in the middle of the exchange may leave the version taken out (a user's save) in the partial file.
    return this.c.giveUpChecked(peerId, folderId, localPath, key, meta);
  }

  /** Whether a read finds no partial file at all (a read that fails tells nothing). */
  private async partMissing(localPath: string, partPath: string): Promise<boolean> {
    const { fs } = this.c.deps;
    const request = { folderPath: localPath, relativePath: partPath, offset: 0, size: 1 };
    try {
      if (fs.readFileChunkBytes) return (await fs.readFileChunkBytes(request)) === null;
      if (fs.readFileChunk) return (await fs.readFileChunk(request)) === null;
    } catch {
      return false;
    }
    return false;
  }
}
