// The folder's own state file (.nuvok-index.json): the copy of its index kept
// inside the folder, read back after a loss of web storage.
import { base64ToBytes } from '../../../shared/lib/base64';
import { SMALL_FILE_CHUNK, writeWholeFile } from './fileChunks';
import { PART_SUFFIX, STATE_FILE_NAME } from './internalPaths';
import type { SyncFs } from './syncFs';
import type { IndexEntry, PeerHealth } from './types';

export const STATE_FILE_VERSION = 2;
export const STATE_CHUNK = SMALL_FILE_CHUNK;
export const STATE_READ_CAP = 67_108_864;
/** Slices of the state file read as raw bytes. */
export const STATE_BYTES_CHUNK = 4_194_304;

/** What a state file holds, as far as it could be read. */
export interface StateFileContents {
  version?: unknown;
  folderUuid?: unknown;
  health?: Record<string, PeerHealth>;
  entries: Record<string, IndexEntry>;
  partials?: unknown;
}

/**
 * The state file's bytes: null when there is none (or it is empty), 'too-large'
 * past the read cap. Throws when a read fails: what it holds is not known.
 */
export async function readStateFileBytes(fs: Pick<SyncFs, 'readFileChunk' | 'readFileChunkBytes'>, folder: string): Promise<Uint8Array | null | 'too-large'> {
  const parts: Uint8Array[] = [];
  let total = 0;
  // Raw bytes where the host gives them, in larger slices: a large folder's state file then costs no Base64 on the page.
  const chunk = fs.readFileChunkBytes ? STATE_BYTES_CHUNK : STATE_CHUNK;
  const read = async (offset: number): Promise<Uint8Array | null> => {
    const request = { folderPath: folder, relativePath: STATE_FILE_NAME, offset, size: chunk };
    if (fs.readFileChunkBytes) return fs.readFileChunkBytes(request);
    const b64 = await fs.readFileChunk!(request);
    return b64 ? base64ToBytes(b64) : null;
  };
  for (;;) {
    const bytes = await read(total);
    if (!bytes || bytes.length === 0) break;
    total += bytes.length;
    if (total > STATE_READ_CAP) return 'too-large';
    parts.push(bytes);
    if (bytes.length < chunk) break;
  }
  if (total === 0) return null;
  const joined = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    joined.set(p, at);
    at += p.length;
  }
  return joined;
}

/** The file's contents; 'corrupt' when it is no JSON, null when it holds no entries. */
export function parseStateFile(bytes: Uint8Array): StateFileContents | 'corrupt' | null {
  let file: unknown;
  try {
    file = JSON.parse(new TextDecoder().decode(bytes));
  } catch {
    return 'corrupt';
  }
  if (!file || typeof file !== 'object' || Array.isArray(file)) return null;
  const f = file as { folderUuid?: unknown; health?: unknown; entries?: unknown; version?: unknown; partials?: unknown };
  if (!f.entries || typeof f.entries !== 'object' || Array.isArray(f.entries)) return null;
  const health = f.health && typeof f.health === 'object' && !Array.isArray(f.health) ? (f.health as Record<string, PeerHealth>) : undefined;
  return { version: f.version, folderUuid: f.folderUuid, health, entries: f.entries as Record<string, IndexEntry>, partials: f.partials };
}

/**
 * Writes the state file whole: beside it and renamed over it where the host
 * renames, so a reader never finds half of one. Throws when it could not; what
 * a failed write left of the new copy is removed, as the next write starts afresh.
 */
export async function writeStateFileContents(fs: SyncFs, folder: string, contents: Record<string, unknown>): Promise<void> {
  const bytes = new TextEncoder().encode(JSON.stringify(contents));
  const target = fs.renameFile ? STATE_FILE_NAME + PART_SUFFIX : STATE_FILE_NAME;
  try {
    await writeWholeFile(fs, folder, target, bytes, STATE_CHUNK);
    if (fs.renameFile) {
      const ok = await fs.renameFile({ folderPath: folder, fromRelativePath: target, toRelativePath: STATE_FILE_NAME });
      if (ok !== true) throw new Error('atomic rename rejected');
    }
  } catch (err) {
    if (target !== STATE_FILE_NAME) await fs.deleteFile?.({ folderPath: folder, relativePath: target }).catch(() => false);
    throw err;
  }
}
