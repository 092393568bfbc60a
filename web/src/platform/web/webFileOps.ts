// File operations shared by the browser and mobile bridges, over a folder
// handle that each bridge resolves its own way.
import type {
  ChunkRequest,
  ChunkWrite,
  FileEntry,
  FileReference,
  FolderReference,
  GetFilesOptions,
  HostBridge,
  RenameRequest,
} from '../hostBridge';
import { base64ToBytesStrict as base64ToBytes, bytesToBase64 } from '../../shared/lib/base64';
import { hashWholeFile, platformDigest, type Digest } from './wholeFileHash';
import { ChunkWriters, NoFileError } from './chunkWriters';
import { findFile, findFolder, isEmptyFolder, isNoFileError } from './fileLookup';
import { FolderWatch } from './folderWatch';
import { errorName, type DirectoryHandleLike } from './fsHandles';
import { bridgeText, type BridgeLog, type BridgeTexts, type BridgeTimers } from './webHostEnv';
import { isTopLevelTrash, isTrashPath, pathSegments } from './webPaths';

export interface WebFileOpsOptions {
  texts: BridgeTexts;
  log: BridgeLog;
  timers: BridgeTimers;
  digest?: Digest;
  /** Whether a folder path belongs to this bridge (only those are watched). */
  ownsPath(folderPath: string): boolean;
  /** The folder's handle, created where `create` is true and the bridge allows it; null when unusable. */
  resolveFolder(folderPath: string, create: boolean): Promise<DirectoryHandleLike | null>;
  /**
   * How emptied folders are removed after a delete: "check" looks for entries
   * first, "try" relies on the platform refusing a folder that is not empty.
   */
  pruneEmptyFolders: 'check' | 'try';
}

export type WebFileOperations = Pick<
  HostBridge,
  'getFiles' | 'readFileChunk' | 'writeFileChunk' | 'deleteFile' | 'watchFolder' | 'unwatchFolder' | 'onFolderChange'
> &
  Required<Pick<HostBridge, 'hashFile' | 'renameFile'>>;

const SWAP_SUFFIX = '.crswap';

const isByteCount = (n: unknown): n is number => typeof n === 'number' && Number.isSafeInteger(n) && n >= 0;

export class WebFileOps {
  readonly watch: FolderWatch;
  readonly writers: ChunkWriters;
  private readonly listings = new Map<string, Map<string, FileEntry>>();
  private readonly digest: Digest;

  constructor(private readonly o: WebFileOpsOptions) {
    this.digest = o.digest ?? platformDigest;
    this.watch = new FolderWatch(o.timers, o.ownsPath, (error) =>
      o.log.warn(this.text('folder-change listener threw'), error),
    );
    this.writers = new ChunkWriters(o.timers, (error) =>
      o.log.debug(this.text('closing stranded writable failed'), error),
    );
  }

  /** The operations as bridge members; `renameFile` is left to the bridge to offer or not. */
  operations(): WebFileOperations {
    return {
      getFiles: (folderPath, options) => this.getFiles(folderPath, options),
      readFileChunk: (request) => this.readFileChunk(request),
      writeFileChunk: (request) => this.writeFileChunk(request),
      deleteFile: (file) => this.deleteFile(file),
      hashFile: (file) => this.hashFile(file),
      renameFile: (request) => this.renameFile(request),
      watchFolder: (folder: FolderReference) => this.watch.watch(folder.folderPath),
      unwatchFolder: (folder: FolderReference) => {
        this.watch.unwatch(folder.folderPath);
        this.listings.delete(folder.folderPath);
        void this.writers.closeFolder(folder.folderPath);
      },
      onFolderChange: (callback) => this.watch.listen(callback),
    };
  }

  dropListing(folderPath: string): void {
    this.listings.delete(folderPath);
  }

  async getFiles(folderPath: string, options?: GetFilesOptions): Promise<FileEntry[]> {
    const root = await this.o.resolveFolder(folderPath, false);
    if (!root) return [];
    const includeTrash = options?.includeTrash === true;
    const previous = this.listings.get(folderPath) ?? new Map<string, FileEntry>();
    const fresh = new Map<string, FileEntry>();
    const files: FileEntry[] = [];
    try {
      await this.walk(root, '', includeTrash, previous, fresh, files);
    } catch (error) {
      // Not an empty folder: every file in it would look deleted.
      this.o.log.warn(this.text('walkDirectory failed'), error);
      throw error;
    }
    if (!includeTrash) {
      for (const [id, entry] of previous) if (isTrashPath(id)) fresh.set(id, entry);
    }
    this.listings.set(folderPath, fresh);
    return files;
  }

  async readFileChunk({ folderPath, relativePath, offset, size }: ChunkRequest): Promise<string | null> {
    // Offsets come from peers; a negative one would read from the end of the file.
    if (!isByteCount(offset) || !isByteCount(size)) return null;
    try {
      const found = await this.findExisting(folderPath, relativePath);
      if (!found) return null;
      const file = await found.getFile();
      if (offset >= file.size) return null;
      const end = Math.min(offset + size, file.size);
      const bytes = new Uint8Array(await file.slice(offset, end).arrayBuffer());
      return bytes.length === 0 ? null : bytesToBase64(bytes);
    } catch (error) {
      // Only a missing file answers null: a file that cannot be read now is
      // still there, and must not look deleted.
      if (isNoFileError(error)) {
        this.o.log.debug(this.text('readFileChunk transient'), error);
        return null;
      }
      this.o.log.warn(this.text('readFileChunk failed'), error);
      throw error;
    }
  }

  async writeFileChunk({ folderPath, relativePath, offset, base64Data, totalSize }: ChunkWrite): Promise<boolean> {
    if (!isByteCount(offset) || !isByteCount(totalSize)) return false;
    try {
      const bytes = base64ToBytes(base64Data);
      const completed = await this.writers.write(folderPath, relativePath, offset, bytes, totalSize, async () => {
        const root = await this.o.resolveFolder(folderPath, true);
        const found = root ? await findFile(root, relativePath, true) : null;
        if (!found) throw new NoFileError();
        return found.file.createWritable({ keepExistingData: true });
      });
      if (completed) {
        this.listings.delete(folderPath);
        this.watch.reportChange(folderPath, relativePath);
      }
      return true;
    } catch (error) {
      if (error instanceof NoFileError) return false;
      const name = errorName(error);
      if (name === 'NoModificationAllowedError' || name === 'NotFoundError') {
        this.o.log.debug(this.text('writeFileChunk transient'), error);
      } else {
        this.o.log.warn(this.text('writeFileChunk failed'), error);
      }
      return false;
    }
  }

  async deleteFile({ folderPath, relativePath }: FileReference): Promise<boolean> {
    await this.writers.closeFile(folderPath, relativePath);
    const root = await this.o.resolveFolder(folderPath, false);
    if (!root) return false;
    const found = await findFile(root, relativePath, false);
    if (!found) return false;
    try {
      await found.parent.removeEntry(found.name);
    } catch (error) {
      if (this.o.pruneEmptyFolders === 'try') this.o.log.warn(this.text('deleteFile'), error);
      return false;
    }
    for (const { parent, name, handle } of [...found.folders].reverse()) {
      try {
        if (this.o.pruneEmptyFolders === 'check' && !(await isEmptyFolder(handle))) break;
        await parent.removeEntry(name);
      } catch {
        break;
      }
    }
    this.listings.delete(folderPath);
    this.watch.reportChange(folderPath, relativePath);
    return true;
  }

  async hashFile({ folderPath, relativePath }: FileReference): Promise<string | null> {
    try {
      const found = await this.findExisting(folderPath, relativePath);
      return found ? await hashWholeFile(await found.getFile(), this.digest) : null;
    } catch (error) {
      if (isNoFileError(error)) return null;
      throw error;
    }
  }

  async renameFile({ folderPath, fromRelativePath, toRelativePath, noReplace }: RenameRequest): Promise<boolean> {
    try {
      await this.writers.closeFile(folderPath, fromRelativePath);
      const root = await this.o.resolveFolder(folderPath, false);
      if (!root) return false;
      const source = await findFile(root, fromRelativePath, false);
      const target = pathSegments(toRelativePath);
      if (!source || !target) return false;
      const targetFolder = await findFolder(root, target.slice(0, -1), true);
      if (!targetFolder) return false;
      if (typeof source.file.move !== 'function') return false;
      if (noReplace && (await findFile(root, toRelativePath, false))) return false;
      await source.file.move(targetFolder, target[target.length - 1]);
      this.listings.delete(folderPath);
      this.watch.reportChange(folderPath, toRelativePath);
      return true;
    } catch (error) {
      this.o.log.warn(this.text('renameFile failed'), error);
      return false;
    }
  }

  private async findExisting(folderPath: string, relativePath: string) {
    const root = await this.o.resolveFolder(folderPath, false);
    const found = root ? await findFile(root, relativePath, false, true) : null;
    return found ? found.file : null;
  }

  private async walk(
    dir: DirectoryHandleLike,
    prefix: string,
    includeTrash: boolean,
    previous: Map<string, FileEntry>,
    fresh: Map<string, FileEntry>,
    out: FileEntry[],
  ): Promise<void> {
    for await (const entry of dir.values()) {
      const id = prefix === '' ? entry.name : `${prefix}/${entry.name}`;
      if (entry.kind === 'directory') {
        if (!includeTrash && isTopLevelTrash(prefix, entry.name)) continue;
        await this.walk(entry, id, includeTrash, previous, fresh, out);
        continue;
      }
      // Chromium's swap files of open writers show up in listings, the private file system included.
      if (entry.name.endsWith(SWAP_SUFFIX)) continue;
      try {
        const file = await entry.getFile();
        const updatedAt = new Date(file.lastModified).toISOString();
        const known = previous.get(id);
        const hash =
          known && known.hash && known.size === file.size && known.updatedAt === updatedAt
            ? known.hash
            : await hashWholeFile(file, this.digest);
        const listed: FileEntry = { id, name: entry.name, size: file.size, updatedAt, hash };
        fresh.set(id, listed);
        out.push(listed);
      } catch (error) {
        // A file that cannot be read now is still there: listed as last seen.
        const known = isNoFileError(error) ? undefined : previous.get(id);
        if (known) {
          fresh.set(id, known);
          out.push(known);
        }
        this.o.log.warn(this.text('skipped file'), id, error);
      }
    }
  }

  private text(what: string): string {
    return bridgeText(this.o.texts, what);
  }
}
