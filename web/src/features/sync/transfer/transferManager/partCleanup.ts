// Removing partial files: one given up, the leftovers no download claims, and
// those of downloads whose file the peer no longer offers.
import { PART_SUFFIX } from '../../core/internalPaths';
import { manifestById } from '../../core/manifestIndex';
import type { Manifest, ManifestEntry } from '../../core/types';
import type { TransferContext } from './transferContext';
import { splitKey } from './downloadState';

export class PartialCleanup {
  constructor(private readonly c: TransferContext) {}

  /** Runs a removal at `path` with no download starting there until it ends. */
  async whileRemoving<T>(localPath: string, path: string, act: () => Promise<T>): Promise<T> {
    const target = `${localPath}\0${path}`;
    this.c.discarding.set(target, (this.c.discarding.get(target) ?? 0) + 1);
    try {
      return await act();
    } finally {
      const n = this.c.discarding.get(target)! - 1;
      if (n > 0) this.c.discarding.set(target, n);
      else this.c.discarding.delete(target);
    }
  }

  async discardPart(localPath: string, partPath: string): Promise<void> {
    if (!this.c.deps.fs.deleteFile) return;
    const path = partPath.slice(0, -PART_SUFFIX.length);
    const target = `${localPath}\0${path}`;
    await this.whileRemoving(localPath, path, async () => {
      // A removal where the folder's marker is not (its drive gone, an empty
      // mount point at its path) removed nothing of ours: the file is back
      // with the folder, so its record stays for the sweep. So does one made
      // while a chunk write is still on its way: landing after the removal,
      // the write makes the file again (its own removal follows it).
      try {
        if ((await this.c.deps.fs.deleteFile!({ folderPath: localPath, relativePath: partPath })) === true && !this.c.landing.has(target) && (await this.c.trust.current(localPath))) {
          this.c.deps.partials?.done(localPath, path);
        }
      } catch {
        /* ignored: found again by the sweep */
      }
    });
  }

  /** Remove this folder's partial files that no download (running or resumable) claims and that are a day old. */
  sweepPartials(localPath: string): Promise<void> {
    const claimed = new Set<string>();
    for (const key of [...this.c.active, ...this.c.meta.keys()]) {
      const { peerId, folderId, path } = splitKey(key);
      if (this.c.localPathOf(peerId, folderId) === localPath) claimed.add(path);
    }
    return this.c.deps.partials?.sweep(this.c.deps.fs, localPath, (p) => claimed.has(p)) ?? Promise.resolve();
  }

  /**
   * Downloads that could resume (their slot freed when a channel dropped)
   * but whose file the peer no longer offers are given up: their partial
   * files go.
   */
  dropAbandoned(peerId: string, folderId: number, peerManifest: Manifest, localPath: string | undefined): void {
    const prefix = `${peerId}:${folderId}:`;
    let peerById: Map<string, ManifestEntry> | undefined;
    for (const key of [...this.c.meta.keys()]) {
      if (!key.startsWith(prefix) || this.c.active.has(key) || this.c.committing.has(key)) continue;
      peerById ??= manifestById(peerManifest);
      const path = key.slice(prefix.length);
      const r = peerById.get(path);
      if (r && r.deleted !== true) continue;
      this.c.cleanup(key);
      if (localPath && this.c.useTemp && !this.partInUse(localPath, path, key)) void this.discardPart(localPath, path + PART_SUFFIX);
    }
  }

  /** Whether another download (of another peer's version, or one being put in place) has the file's partial file now. */
  private partInUse(localPath: string, path: string, key: string): boolean {
    const owner = this.c.writers.get(`${localPath}\0${path}`);
    if (owner !== undefined && owner !== key) return true;
    for (const k of this.c.committing) {
      if (k === key) continue;
      const other = splitKey(k);
      if (other.path === path && this.c.localPathOf(other.peerId, other.folderId) === localPath) return true;
    }
    return false;
  }
}
