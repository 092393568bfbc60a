// Writes files the page holds (browser drops, the upload button) into a sync
// folder through the host bridge, 256 KiB at a time. Each file is written under
// a unique partial name that listings and the sync never see, and renamed into
// place only when every byte is written, so a failed copy never leaves a
// short, zero-filled file that would then spread to the peers.
import type { HostBridge } from '../../../platform/hostBridge';
import { bytesToBase64 } from '../../../shared/lib/base64';

export const COPY_CHUNK_BYTES = 262_144;
const PARTIAL_SUFFIX = '.nuvok-part';

export interface CopyProgress {
  fileIndex: number;
  fileCount: number;
  fileName: string;
  fileBytesSent: number;
  fileTotalBytes: number;
}

export interface CopyResult {
  uploaded: number;
  failed: number;
}

/** The slice of a browser File the copy reads. */
export interface SourceFile {
  name: string;
  size: number;
  webkitRelativePath?: string;
  slice(start: number, end: number): { arrayBuffer(): Promise<ArrayBuffer> };
}

export type CopyBridge = Pick<HostBridge, 'writeFileChunk' | 'deleteFile'> & Partial<Pick<HostBridge, 'renameFile'>>;

export interface CopyDeps {
  bridge: CopyBridge | null;
  /** The mobile host's private folders take whole files. */
  mobile?: { owns(folderPath: string): boolean; addFilesToFolder(folderPath: string, files: SourceFile[]): Promise<number> };
  /** A short random text for partial names. */
  uniqueTag: () => string;
  /** The host marks folders dropped from the desktop, which arrive as files. */
  isFolder?: (file: SourceFile) => boolean;
  warn?: (...args: unknown[]) => void;
}

/** The path inside a picked folder without the folder's own name, else the file name. */
export function relativePathOfFile(file: Pick<SourceFile, 'name' | 'webkitRelativePath'>): string {
  const raw = file.webkitRelativePath || file.name;
  if (!raw.includes('/')) return raw;
  const parts = raw.split('/').filter((p) => p !== '');
  if (parts.length > 1) parts.shift();
  const joined = parts.join('/');
  return joined === '' ? file.name : joined;
}

export function partialNameFor(relativePath: string, tag: string): string {
  const slash = relativePath.lastIndexOf('/');
  const dir = slash >= 0 ? relativePath.slice(0, slash + 1) : '';
  const name = slash >= 0 ? relativePath.slice(slash + 1) : relativePath;
  return `${dir}.${name}.${tag}${PARTIAL_SUFFIX}`;
}

/**
 * A folder dropped in the browser arrives as a File of size 0 whose content
 * cannot be read; a real empty file reads as nothing.
 */
async function readable(file: SourceFile): Promise<boolean> {
  try {
    await file.slice(0, 1).arrayBuffer();
    return true;
  } catch {
    return false;
  }
}

export async function copyFilesIntoFolder(
  deps: CopyDeps,
  folderPath: string,
  files: readonly SourceFile[],
  progress?: (p: CopyProgress) => void,
): Promise<CopyResult> {
  const count = files.length;
  if (count === 0) return { uploaded: 0, failed: 0 };
  if (deps.mobile?.owns(folderPath)) return copyIntoMobileFolder(deps.mobile, folderPath, files, progress);
  const bridge = deps.bridge;
  if (!bridge) return { uploaded: 0, failed: count };

  let uploaded = 0;
  for (let index = 0; index < count; index++) {
    const file = files[index];
    const report = (sent: number) =>
      progress?.({ fileIndex: index, fileCount: count, fileName: file.name, fileBytesSent: sent, fileTotalBytes: file.size });
    if (deps.isFolder?.(file) || (file.size === 0 && !(await readable(file)))) {
      deps.warn?.('[nuvok] skipped a dropped entry that is not a file:', file.name);
      continue;
    }
    if (await copyOne(deps, bridge, folderPath, file, report)) uploaded += 1;
  }
  return { uploaded, failed: count - uploaded };
}

async function copyOne(
  deps: CopyDeps,
  bridge: CopyBridge,
  folderPath: string,
  file: SourceFile,
  report: (sent: number) => void,
): Promise<boolean> {
  const finalPath = relativePathOfFile(file);
  // Hosts that cannot rename write in place, as their own sync does.
  const staged = bridge.renameFile ? partialNameFor(finalPath, deps.uniqueTag()) : finalPath;
  const size = file.size;
  let written = false;
  try {
    if (size === 0) {
      written = (await bridge.writeFileChunk({ folderPath, relativePath: staged, offset: 0, base64Data: '', totalSize: 0 })) === true;
      if (written) report(0);
    } else {
      for (let offset = 0; offset < size; ) {
        const end = Math.min(offset + COPY_CHUNK_BYTES, size);
        let bytes: Uint8Array;
        try {
          bytes = new Uint8Array(await file.slice(offset, end).arrayBuffer());
        } catch (error) {
          // The source vanished or cannot be read: this file fails, the others go on.
          deps.warn?.('[nuvok] could not read', file.name, error);
          written = false;
          break;
        }
        written = (await bridge.writeFileChunk({ folderPath, relativePath: staged, offset, base64Data: bytesToBase64(bytes), totalSize: size })) === true;
        if (!written) break;
        offset = end;
        report(offset);
      }
    }
    if (written && staged !== finalPath) {
      written = (await bridge.renameFile!({ folderPath, fromRelativePath: staged, toRelativePath: finalPath })) === true;
    }
  } catch (error) {
    await removeStaged(deps, bridge, folderPath, staged, finalPath);
    throw error;
  }
  if (!written) await removeStaged(deps, bridge, folderPath, staged, finalPath);
  return written;
}

async function removeStaged(deps: CopyDeps, bridge: CopyBridge, folderPath: string, staged: string, finalPath: string) {
  // Only the partial file is ours to remove; a file written in place may be the user's.
  if (staged === finalPath) return;
  try {
    await bridge.deleteFile({ folderPath, relativePath: staged });
  } catch (error) {
    deps.warn?.('[nuvok] could not remove the partial file', staged, error);
  }
}

async function copyIntoMobileFolder(
  mobile: NonNullable<CopyDeps['mobile']>,
  folderPath: string,
  files: readonly SourceFile[],
  progress?: (p: CopyProgress) => void,
): Promise<CopyResult> {
  let uploaded = 0;
  for (let index = 0; index < files.length; index++) {
    const file = files[index];
    const base = { fileIndex: index, fileCount: files.length, fileName: file.name, fileTotalBytes: file.size };
    progress?.({ ...base, fileBytesSent: 0 });
    uploaded += await mobile.addFilesToFolder(folderPath, [file]);
    progress?.({ ...base, fileBytesSent: file.size });
  }
  return { uploaded, failed: files.length - uploaded };
}
