// The folder's marker file: read before every download starts and commits
// (is the folder still there?), and naming the folder's identity.
import { base64ToUtf8 } from '../../../shared/lib/base64';
import { writeWholeFile } from './fileChunks';
import { MARKER_NAME } from './internalPaths';
import type { SyncFs } from './syncFs';
import { isoAt } from './time';
import { markerText, nonEmptyText, parseMarker } from './trustMarker';
import type { Clock, Logger } from './types';

/** Enough of the marker to hold every field it names. */
export const MARKER_READ = 65_536;
const utf8 = new TextDecoder();

export class FolderMarker {
  constructor(private readonly deps: { fs: SyncFs; logger: Logger; clock: Clock }) {}

  /** Whether this host can read a marker at all (where it cannot, every folder counts as marked). */
  readable(): boolean {
    return !!(this.deps.fs.readFileChunk || this.deps.fs.readFileChunkBytes);
  }

  /**
   * The first `size` bytes of the folder's marker as text, null when there is
   * none. Asked before every download starts and commits: over the byte path
   * where the host has one.
   */
  async head(folder: string, size: number): Promise<string | null> {
    const { fs } = this.deps;
    const request = { folderPath: folder, relativePath: MARKER_NAME, offset: 0, size };
    if (fs.readFileChunkBytes) {
      const bytes = await fs.readFileChunkBytes(request);
      return bytes == null ? null : utf8.decode(bytes);
    }
    const b64 = await fs.readFileChunk!(request);
    return b64 == null ? null : base64ToUtf8(b64);
  }

  private async read(folder: string): Promise<Record<string, unknown> | null | undefined> {
    if (!this.readable()) return undefined;
    try {
      const text = await this.head(folder, MARKER_READ);
      return text ? parseMarker(text) : undefined;
    } catch {
      return undefined;
    }
  }

  /** The identity the folder's marker names: undefined when the marker cannot be read, null when it names none. */
  async identity(folder: string): Promise<string | null | undefined> {
    const m = await this.read(folder);
    return m === undefined ? undefined : m ? nonEmptyText(m.folderUuid) : null;
  }

  async uuid(folder: string): Promise<string | null> {
    const m = await this.read(folder);
    return m ? nonEmptyText(m.folderUuid) : null;
  }

  /** Writes the marker where the folder has none naming an identity; true when it wrote one. */
  async ensure(folder: string, folderId: number, localDeviceId: string, uuid: string): Promise<boolean> {
    const { fs, logger } = this.deps;
    if (!fs.readFileChunk || !fs.writeFileChunk) return false;
    const old = await this.read(folder);
    const oldUuid = old ? nonEmptyText(old.folderUuid) : null;
    if (oldUuid) {
      if (oldUuid !== uuid) {
        logger.warn(
          `[nuvok] trust marker for ${folder} carries a different folder identity (${oldUuid} ≠ ${uuid}) — the folder on disk was anchored by another sync lineage; keeping the on-disk marker authoritative`,
        );
      }
      return false;
    }
    const now = isoAt(this.deps.clock.now());
    const text = markerText({
      folderId,
      folderUuid: uuid,
      createdBy: (old && nonEmptyText(old.createdBy)) || localDeviceId,
      createdAt: (old && nonEmptyText(old.createdAt)) || now,
    });
    try {
      await writeWholeFile(fs, folder, MARKER_NAME, new TextEncoder().encode(text));
      return true;
    } catch (err) {
      logger.warn('[nuvok] could not create folder marker for', folder, err);
      return false;
    }
  }
}
