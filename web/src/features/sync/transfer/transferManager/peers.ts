// Forgetting a peer's downloads: when its channel closes (they may resume) and
// when it is removed (their partial files go).
import { PART_SUFFIX } from '../../core/internalPaths';
import type { TransferContext } from './transferContext';
import { splitKey } from './downloadState';

export class PeerReset {
  constructor(private readonly c: TransferContext) {}

  clearFailedDownloads(peerId?: string): void {
    if (peerId === undefined) return this.c.failedDownloads.clear();
    for (const k of [...this.c.failedDownloads.keys()]) if (k.startsWith(peerId + ':')) this.c.failedDownloads.delete(k);
  }

  clearForPeer(peerId: string): void {
    this.c.dropCursors(peerId);
    for (const k of [...this.c.active]) if (k.startsWith(peerId + ':')) this.c.release(k);
    this.clearFailedDownloads(peerId);
  }

  purgePeer(peerId: string): void {
    const mine = (k: string) => k.startsWith(peerId + ':');
    this.c.dropCursors(peerId);
    // Nothing resumes after this: the partial files are of no more use.
    if (this.c.useTemp) {
      for (const k of this.c.meta.keys()) {
        if (!mine(k)) continue;
        const { folderId, path } = splitKey(k);
        const localPath = this.c.localPathOf(peerId, folderId);
        if (localPath) void this.c.discardPart(localPath, path + PART_SUFFIX);
      }
    }
    for (const k of [...this.c.active, ...this.c.offsets.keys(), ...this.c.meta.keys(), ...this.c.retries.keys(), ...this.c.stallDeadlines.keys()]) {
      if (mine(k)) this.c.cleanup(k);
    }
    this.clearFailedDownloads(peerId);
  }
}
