// The serving side of the chunk protocol: peers' requests for chunks of the
// files this folder announces, and their acknowledgements of whole files.
import { isInternalPath, isUnsafeRelativePath } from '../../core/internalPaths';
import { manifestById } from '../../core/manifestIndex';
import type { ManifestEntry } from '../../core/types';
import { utf8Length } from '../../core/utf8Length';
import { CAP_BINARY_CHUNKS, CHUNK_SIZE } from '../../link/messages';
import { bodyLength, canReadChunks, readChunk, type ChunkBody } from '../chunkIo';
import type { TransferContext } from './transferContext';

/** Room kept in a chunk's message for everything but its bytes and its path. */
const CHUNK_ENVELOPE_BYTES = 256;

export class ChunkServer {
  constructor(private readonly c: TransferContext) {}

  async handleChunkRequest(peerId: string, folderId: number, path: string, offset: number, size: number): Promise<void> {
    const ctx = this.c.deps;
    const localPath = this.c.localPathOf(peerId, folderId);
    if (!localPath || !canReadChunks(ctx.fs)) return;
    const eof = () => void ctx.links.send(peerId, { type: 'chunk_eof', folderId, path, offset });
    if (typeof path !== 'string' || isUnsafeRelativePath(path) || isInternalPath(path)) return eof();
    if (!ctx.bindings.maySend(peerId, folderId)) {
      ctx.logger.warn('[nuvok] denying chunk request (folder is not send-capable)', { peerId, folderId, path });
      return eof();
    }
    if (!Number.isSafeInteger(offset) || offset < 0) return eof();
    // Chunks are 64 KiB; a larger request is cut down rather than trusted. A channel
    // that takes smaller messages gets a shorter chunk, which the peer takes as
    // such and asks for the rest.
    const binary = this.c.deps.links.hasCap(peerId, CAP_BINARY_CHUNKS);
    const limit = this.c.deps.links.maxMessageBytes?.(peerId) ?? Infinity;
    const envelope = CHUNK_ENVELOPE_BYTES + utf8Length(JSON.stringify(path));
    const room = Math.max(1, binary ? limit - envelope : Math.floor((limit - envelope) / 4) * 3);
    const want = Math.min(room, Number.isFinite(size) && size >= 1 ? Math.min(CHUNK_SIZE, Math.floor(size)) : CHUNK_SIZE);
    let entry: ManifestEntry | undefined;
    try {
      const found = manifestById(await ctx.local.forBinding(peerId, folderId)).get(path);
      entry = found && !found.deleted ? found : undefined;
    } catch {
      entry = undefined;
    }
    // Only files this folder announces are served.
    if (!entry) return eof();
    let body: ChunkBody | null;
    try {
      // Bytes when the peer takes binary chunks: they go out without Base64 on either side.
      body = await readChunk(ctx.fs, { folderPath: localPath, relativePath: path, offset, size: want }, binary);
    } catch (err) {
      ctx.logger.error('[nuvok] failed reading file chunk', err);
      return eof();
    }
    if (body == null) {
      if (offset === 0 && entry.size === 0) {
        ctx.links.send(peerId, { type: 'chunk_data', folderId, path, offset, base64Data: '', totalSize: 0 });
        return;
      }
      ctx.logger.warn('[nuvok] cannot serve chunk — file missing or unreadable', { folderId, path, folderPath: localPath });
      return eof();
    }
    const totalSize = entry.size;
    const length = bodyLength(body);
    ctx.links.send(peerId, typeof body === 'string' ? { type: 'chunk_data', folderId, path, offset, base64Data: body, totalSize } : { type: 'chunk_data', folderId, path, offset, data: body, totalSize });
    if (totalSize > 0) {
      this.c.setRow(peerId, folderId, path, 'uploading', Math.min(100, Math.round((Math.min(totalSize, offset + length) / totalSize) * 100)));
    }
  }

  handleTransferAck(peerId: string, folderId: number, path: string): void {
    if (this.c.rowStatus(peerId, folderId, path) === 'uploading') this.c.setRow(peerId, folderId, path, 'synced');
  }
}
