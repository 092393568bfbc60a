// File chunks as raw bytes over the shell's loopback endpoint: no Base64 on
// either side, and requests run side by side on their own connections instead
// of queueing on the web channel. Failures reject with the native error text,
// as commands do.
import type { ChunkBytesWrite, ChunkRequest } from '../hostBridge';

interface ChunkResponse {
  status: number;
  arrayBuffer(): Promise<ArrayBuffer>;
  text(): Promise<string>;
}

export type ChunkFetch = (
  url: string,
  init: { method: 'GET' | 'POST'; body?: Uint8Array<ArrayBuffer>; cache: 'no-store'; credentials: 'omit' },
) => Promise<ChunkResponse>;

export interface ChunkBytePath {
  read(request: ChunkRequest): Promise<Uint8Array | null>;
  write(request: ChunkBytesWrite): Promise<boolean>;
}

const NO_CONTENT = 204;

export function createChunkBytePath(chunkUrl: string, fetchChunk: ChunkFetch): ChunkBytePath {
  const address = (fields: Record<string, string | number>) => {
    const query = new URLSearchParams();
    for (const [key, value] of Object.entries(fields)) query.append(key, String(value));
    return `${chunkUrl}?${query.toString()}`;
  };
  const failure = async (response: ChunkResponse) =>
    Promise.reject((await response.text().catch(() => '')) || `chunk endpoint answered ${response.status}`);

  return {
    async read({ folderPath, relativePath, offset, size }) {
      const response = await fetchChunk(address({ folderPath, relativePath, offset, size }), {
        method: 'GET',
        cache: 'no-store',
        credentials: 'omit',
      });
      if (response.status === NO_CONTENT) return null;
      if (response.status !== 200) return failure(response);
      return new Uint8Array(await response.arrayBuffer());
    },
    async write({ folderPath, relativePath, offset, data, totalSize }) {
      const response = await fetchChunk(address({ folderPath, relativePath, offset, totalSize }), {
        method: 'POST',
        // Chunk bytes never live in shared memory.
        body: data as Uint8Array<ArrayBuffer>,
        cache: 'no-store',
        credentials: 'omit',
      });
      if (response.status !== NO_CONTENT && response.status !== 200) return failure(response);
      return true;
    },
  };
}
