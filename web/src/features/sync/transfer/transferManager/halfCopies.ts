// Hosts without rename copy a verified partial file over its target: what a
// copy that stopped half-way left there, and when it may be removed.
import { COPY_CHUNK, copyFileChunks } from '../../core/fileChunks';
import { PART_SUFFIX } from '../../core/internalPaths';
import { manifestById } from '../../core/manifestIndex';
import { moveToTrash } from '../../core/trash';
import type { Manifest } from '../../core/types';
import type { TransferContext } from './transferContext';
import { splitKey } from './downloadState';

export class HalfCopies {
  constructor(private readonly c: TransferContext) {}

  /**
   * A target left half-copied is no version of the file. Once the peer has
   * deleted the file it will not be downloaded again, so remove it here.
   */
  dropDeletedHalfCopies(peerId: string, folderId: number, peerManifest: Manifest): void {
    const localPath = this.c.localPathOf(peerId, folderId);
    if (!localPath || !this.c.deps.fs.deleteFile) return;
    const prefix = `${peerId}:${folderId}:`;
    const peerById = manifestById(peerManifest);
    for (const [key, left] of [...this.c.halfCopied]) {
      if (!key.startsWith(prefix) || this.c.active.has(key)) continue;
      const r = peerById.get(key.slice(prefix.length));
      if (!r || r.deleted !== true) continue;
      this.c.halfCopied.delete(key);
      void (async () => {
        try {
          // A user's file written over the half copy since is not ours to remove;
          // when what the copy left is not known, the file goes to the trash, not away.
          const known = left != null && !!this.c.deps.fs.hashFile;
          if (known && !(await this.halfCopyUntouched(localPath, r.id, left))) {
            this.forgetHalfCopies(localPath, r.id);
            this.c.deps.scanner.releasePath(localPath, r.id);
            return;
          }
          const removed = known
            ? (await this.c.deps.fs.deleteFile!({ folderPath: localPath, relativePath: r.id })) === true
            : await moveToTrash(this.c.deps.fs, localPath, r.id, this.c.deps.logger, this.c.deps.clock.now);
          if (removed) {
            await this.c.discardPart(localPath, r.id + PART_SUFFIX);
            this.c.deps.scanner.releasePath(localPath, r.id);
            return;
          }
        } catch {
          /* tried again with the next manifest */
        }
        this.c.halfCopied.set(key, left);
      })();
    }
  }

  /**
   * The file is a whole version again: what any download (from any peer) left
   * half-copied there is gone, and the next pull must look at the file as it is.
   */
  forgetHalfCopies(localPath: string, path: string): void {
    for (const k of [...this.c.halfCopied.keys()]) {
      const other = splitKey(k);
      if (other.path === path && this.c.localPathOf(other.peerId, other.folderId) === localPath) this.c.halfCopied.delete(k);
    }
  }

  /** Copy a verified partial file over its target, then remove it (hosts without rename). `first`: its first slice, read already. */
  async copyIntoPlace(localPath: string, partPath: string, path: string, size: number, copy: { touched: boolean }, first?: string | null): Promise<boolean> {
    const { fs } = this.c.deps;
    if (size === 0) {
      if ((await fs.writeFileChunk!({ folderPath: localPath, relativePath: path, offset: 0, base64Data: '', totalSize: 0 })) !== true) return false;
      copy.touched = true;
    }
    if (!(await copyFileChunks(fs, localPath, partPath, path, size, () => void (copy.touched = true), first))) return false;
    await this.c.discardPart(localPath, partPath);
    return true;
  }

  /** The first slice of a partial file to copy into place; null when it cannot be read (the copy then stops before its first write). */
  async firstSlice(localPath: string, partPath: string): Promise<string | null> {
    try {
      return (await this.c.deps.fs.readFileChunk?.({ folderPath: localPath, relativePath: partPath, offset: 0, size: COPY_CHUNK })) ?? null;
    } catch {
      return null;
    }
  }

  private async hashOrNull(localPath: string, path: string): Promise<string | null> {
    try {
      return (await this.c.deps.fs.hashFile?.({ folderPath: localPath, relativePath: path })) ?? null;
    } catch {
      return null;
    }
  }

  /**
   * Remember what a copy that stopped left at its target. One that left no
   * file there touched nothing: the next attempt looks at the path as any
   * pull does, so a file a user makes there meanwhile is not taken for it.
   */
  async noteHalfCopy(key: string, localPath: string, path: string, touched: boolean, base: string | null): Promise<void> {
    const left = await this.hashOrNull(localPath, path);
    if (!touched && left !== null) {
      // No write of the copy was taken: the version the pull began from is
      // still there (no half copy at all), or a file written since (a user's,
      // or what a refused write may have left) that is not known to be ours.
      if (left === base) {
        this.c.halfCopied.delete(key);
        this.c.deps.scanner.releasePath(localPath, path);
      } else this.c.halfCopied.set(key, null);
      return;
    }
    let absent = false;
    if (left === null) {
      try {
        absent = (await this.c.deps.fs.readFileChunk?.({ folderPath: localPath, relativePath: path, offset: 0, size: 1 })) === null;
      } catch {
        absent = false;
      }
    }
    if (!absent) return void this.c.halfCopied.set(key, left);
    this.c.halfCopied.delete(key);
    this.c.deps.scanner.releasePath(localPath, path);
  }

  /**
   * What an earlier copy left at the target is not known: the file there now
   * may be that half copy, or one a user wrote since that nothing else holds.
   * Before it is overwritten it goes to the folder's trash, whatever the
   * trash setting; false when it could not.
   */
  async keepUnknownHalfCopy(localPath: string, path: string): Promise<boolean> {
    const ctx = this.c.deps;
    try {
      if ((await ctx.fs.readFileChunk?.({ folderPath: localPath, relativePath: path, offset: 0, size: 1 })) === null) return true;
    } catch {
      return false;
    }
    return moveToTrash(ctx.fs, localPath, path, ctx.logger, ctx.clock.now);
  }

  /** Whether a target left half-copied still holds what the copy left (when that is not known: yes). */
  async halfCopyUntouched(localPath: string, path: string, left: string | null | undefined): Promise<boolean> {
    if (left == null || !this.c.deps.fs.hashFile) return true;
    return (await this.hashOrNull(localPath, path)) === left;
  }
}
