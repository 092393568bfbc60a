// Downloads a file from a sync folder through the host bridge piece by piece
// into a sink that passes each piece on, so the page never holds the whole file.
import { base64ToBytes } from '../../../shared/lib/base64';
import type { ChunkRequest } from '../../../platform/hostBridge';

export const DOWNLOAD_PIECE_BYTES = 262_144;

export interface ByteSink {
  write(bytes: Uint8Array): Promise<void>;
  /** Offers what was written. */
  close(): Promise<void>;
  abort(): Promise<void>;
}

/** Reads until the size is reached or a piece answers nothing; a failure aborts the sink and is raised. */
export async function streamFileViaBridge(
  readFileChunk: (request: ChunkRequest) => Promise<string | null>,
  folderPath: string,
  relativePath: string,
  size: number,
  sink: ByteSink,
): Promise<number> {
  let offset = 0;
  try {
    while (offset < size) {
      const piece = Math.min(DOWNLOAD_PIECE_BYTES, size - offset);
      const data = await readFileChunk({ folderPath, relativePath, offset, size: piece });
      if (data == null) break;
      const bytes = base64ToBytes(data);
      if (bytes.length === 0) break;
      await sink.write(bytes);
      offset += bytes.length;
    }
  } catch (error) {
    await sink.abort().catch(() => {});
    throw error;
  }
  await sink.close();
  return offset;
}
