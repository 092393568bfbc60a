// Writing a shared image into a folder through the host's file commands.
import { bytesToBase64 } from '../../../shared/lib/base64';
import { SAVE_SLICE_BYTES } from './limits';

export interface ChunkWriter {
  writeFileChunk(request: { folderPath: string; relativePath: string; offset: number; base64Data: string; totalSize: number }): Promise<boolean>;
}

/** True when every slice was written; an empty image writes nothing. */
export async function writeBlobToFolder(bridge: ChunkWriter, folderPath: string, relativePath: string, blob: Blob): Promise<boolean> {
  for (let offset = 0; offset < blob.size; offset += SAVE_SLICE_BYTES) {
    const slice = new Uint8Array(await blob.slice(offset, offset + SAVE_SLICE_BYTES).arrayBuffer());
    const written = await bridge.writeFileChunk({ folderPath, relativePath, offset, base64Data: bytesToBase64(slice), totalSize: blob.size });
    if (written !== true) return false;
  }
  return true;
}
