// Names this disk cannot hold as the peer does: a file against a folder of the
// same name, and names differing only in case on a disk that folds case.
import { manifestById } from '../../core/manifestIndex';
import { moveToTrash } from '../../core/trash';
import type { Manifest, ManifestEntry } from '../../core/types';
import { fileAbove, liveFolders, otherCase } from '../diskNames';
import type { TransferContext } from './transferContext';

export class NameClashes {
  /** Files being moved out of the way of a peer's folder of the same name, and names kept as folders already told. */
  private readonly clearing = new Set<string>();
  private readonly namesTold = new Set<string>();
  /** Per folder, once looked at: whether its disk takes names differing only in case for one. */
  private readonly foldsCase = new Map<string, boolean>();
  private readonly probing = new Set<string>();

  constructor(private readonly c: TransferContext) {}

  /**
   * A peer's file whose name is a folder here is not pulled; a file here in
   * the way of a peer's folder goes to the trash. The folder wins on both sides.
   * On a disk that folds case, a peer's file whose name is a file here in
   * another case is not pulled: the file here stays (a peer renaming it in
   * case only deletes the old name, and then the new one comes).
   */
  nameTaken(peerId: string, folderId: number, localPath: string, path: string, local: Map<string, ManifestEntry>, localManifest: Manifest, peerManifest: Manifest): boolean {
    if (liveFolders(localManifest).has(path)) {
      this.tellOnce(localPath, path, `[nuvok] ${path}: a peer has a file of this name where this device has a folder; the folder stays`);
      return true;
    }
    const here = otherCase(localManifest, path);
    if (here) {
      const folds = this.foldsCase.get(localPath);
      if (folds === undefined) {
        void this.probeCase(peerId, folderId, localPath, path, here.hash);
        return true;
      }
      if (folds) {
        const theirs = manifestById(peerManifest).get(here.id);
        if (theirs && theirs.deleted !== true) {
          this.tellOnce(localPath, path, `[nuvok] ${path}: this disk cannot hold both ${path} and ${here.id} (their names differ only in case); ${here.id} is kept and ${path} is left on the peer`);
        }
        return true;
      }
    }
    const file = fileAbove(local, path);
    if (file === null) return false;
    void this.trashFileInFolderWay(peerId, folderId, localPath, file);
    return true;
  }

  private tellOnce(localPath: string, path: string, line: string): void {
    const key = `${localPath}\0${path}`;
    if (this.namesTold.has(key)) return;
    this.namesTold.add(key);
    this.c.deps.logger.info(line);
  }

  /** Whether the folder's disk folds case: the name in another case reads as the file here. */
  private async probeCase(peerId: string, folderId: number, localPath: string, path: string, hashHere: string): Promise<void> {
    const { fs } = this.c.deps;
    if (!fs.hashFile || this.probing.has(localPath)) return;
    this.probing.add(localPath);
    try {
      const h = await fs.hashFile({ folderPath: localPath, relativePath: path });
      this.foldsCase.set(localPath, h !== null && h === hashHere);
    } catch {
      return;
    } finally {
      this.probing.delete(localPath);
    }
    void this.c.advance(peerId, folderId, false);
  }

  private async trashFileInFolderWay(peerId: string, folderId: number, localPath: string, path: string): Promise<void> {
    const ctx = this.c.deps;
    const key = `${localPath}\0${path}`;
    if (this.clearing.has(key) || this.c.writers.has(key)) return;
    this.clearing.add(key);
    let moved = false;
    try {
      moved = await moveToTrash(ctx.fs, localPath, path, ctx.logger, ctx.clock.now);
    } finally {
      this.clearing.delete(key);
    }
    if (!moved) return;
    ctx.logger.warn(`[nuvok] ${path}: a peer has a folder of this name; this device's file of that name is in the trash and the folder takes its place`);
    void this.c.advance(peerId, folderId);
  }
}
