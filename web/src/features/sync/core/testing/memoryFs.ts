import { createHash } from 'node:crypto';
import { base64ToBytes, bytesToBase64 } from '../../../../shared/lib/base64';
import { baseName, isMarker, isPartFile, isStateFile, isTrashPath } from '../internalPaths';
import type { ChunkBytesWrite, ChunkRequest, ChunkWrite, FilePlacement, FileRef, FolderChange, PlacementResult, RenameRequest, SyncFs } from '../syncFs';
import type { FileEntry } from '../types';

interface StoredFile {
  data: Uint8Array;
  mtime: number;
}

export type FsOp = 'getFiles' | 'readFileChunk' | 'writeFileChunk' | 'readFileChunkBytes' | 'writeFileChunkBytes' | 'placeFile' | 'deleteFile' | 'hashFile' | 'renameFile';
/** What an injected fault does to one call: throw, answer null, or answer false. */
export type Fault = 'reject' | 'null' | 'false' | undefined;

const hashCache = new WeakMap<Uint8Array, string>();

/**
 * SHA-256 as hex, native like the real host's (so benchmarks show the
 * engine's cost, not a script hash); stored contents are never mutated, so
 * hashes are cached per buffer.
 */
export const sha256Hex = (data: Uint8Array | string): string => {
  if (typeof data === 'string') return createHash('sha256').update(data, 'utf8').digest('hex');
  let h = hashCache.get(data);
  if (h === undefined) {
    h = createHash('sha256').update(data).digest('hex');
    hashCache.set(data, h);
  }
  return h;
};

/**
 * In-memory stand-in for the host bridge's file operations, behaving like the
 * desktop commands: offset-0 writes set the length, reads past the end answer
 * null, deleting a missing file succeeds, rename replaces its target (unless
 * asked not to).
 */
export class MemoryFs implements SyncFs {
  folders = new Map<string, Map<string, StoredFile>>();
  offline = new Set<string>();
  /** Sync folders that are not there (removed, moved away): listed as empty, read as nothing, written nowhere. */
  missing = new Set<string>();
  /** Whether a write into a missing folder makes it again, as the desktop host once did. */
  remakesMissing = false;
  fault: (op: FsOp, folderPath: string, relativePath: string) => Fault = () => undefined;
  calls: Array<{ op: FsOp; args: unknown }> = [];
  /** Benchmarks switch the call log off. */
  recordCalls = true;
  /** How long each call takes (ms of the clock that `sleep` waits on); none by default. */
  latency: (op: FsOp) => number = () => 0;
  sleep?: (ms: number) => Promise<void>;
  /** Raise a change event for each folder a write or rename makes, as the native watcher does (off by default). */
  folderEvents = false;
  private madeDirs = new Map<string, Set<string>>();
  /** Per folder: how many files each sub-folder holds, so a name is a file or a folder, never both, as on a disk. */
  private dirs = new Map<string, Map<string, number>>();
  private listeners = new Set<(c: FolderChange) => void>();

  constructor(public now: () => number) {}

  private folder(path: string): Map<string, StoredFile> {
    let f = this.folders.get(path);
    if (!f) {
      f = this.foldsCase ? new CaseFoldedNames() : new Map();
      this.folders.set(path, f);
    }
    return f;
  }

  /** Whether names differing only in case are one name, as on FAT and exFAT disks. */
  foldsCase = false;

  /** From now on the disk is case-insensitive (it keeps the case a name was made with). */
  foldCase(): this {
    this.foldsCase = true;
    this.dirs.clear();
    for (const [path, f] of this.folders) {
      const folded = new CaseFoldedNames();
      for (const [k, v] of f) {
        folded.set(k, v);
        this.countDirs(path, k, 1);
      }
      this.folders.set(path, folded);
    }
    return this;
  }

  /** A user's rename: the file keeps its content and time, the name changes (its case alone, on a case-insensitive disk). */
  rename(folder: string, from: string, to: string): void {
    const f = this.folders.get(folder)!.get(from)!;
    this.dropFile(folder, from);
    this.emit(folder, from);
    this.put(folder, to, f.data, f.mtime);
  }

  // ---- test helpers ----
  put(folder: string, rel: string, content: string | Uint8Array, mtime = this.now()): void {
    const data = typeof content === 'string' ? new TextEncoder().encode(content) : content;
    this.stored(folder, rel);
    this.setFile(folder, rel, { data, mtime });
    this.emit(folder, rel);
  }
  remove(folder: string, rel: string): void {
    this.dropFile(folder, rel);
    this.emit(folder, rel);
  }
  text(folder: string, rel: string): string | undefined {
    const f = this.folders.get(folder)?.get(rel);
    return f ? new TextDecoder().decode(f.data) : undefined;
  }
  bytes(folder: string, rel: string): Uint8Array | undefined {
    return this.folders.get(folder)?.get(rel)?.data;
  }
  has(folder: string, rel: string): boolean {
    return this.folders.get(folder)?.has(rel) ?? false;
  }
  paths(folder: string): string[] {
    return [...(this.folders.get(folder)?.keys() ?? [])].sort();
  }
  /** User files only (no internal names), path -> text. */
  userFiles(folder: string): Record<string, string> {
    const out: Record<string, string> = {};
    for (const p of this.paths(folder)) if (!hidden(p, false)) out[p] = this.text(folder, p)!;
    return out;
  }
  setMtime(folder: string, rel: string, mtime: number): void {
    this.folders.get(folder)!.get(rel)!.mtime = mtime;
  }
  /**
   * The folder goes away (removed, moved elsewhere, its drive unmounted);
   * what it held is handed back. `leave`: what stays at its path, nothing or
   * an empty folder (the mount point of an unmounted drive).
   */
  vanish(folder: string, leave: 'nothing' | 'empty folder' = 'nothing'): Map<string, StoredFile> {
    const held = this.folders.get(folder) ?? new Map<string, StoredFile>();
    this.folders.delete(folder);
    if (leave === 'nothing') this.missing.add(folder);
    else this.folders.set(folder, new Map());
    for (const rel of held.keys()) this.emit(folder, rel);
    return held;
  }
  /** The folder is back where it was (moved back, mounted again): what was written at its path meanwhile is hidden again. */
  reappear(folder: string, held: Map<string, StoredFile>): void {
    this.missing.delete(folder);
    this.folders.set(folder, held);
    for (const rel of held.keys()) this.emit(folder, rel);
  }
  count(op: FsOp): number {
    return this.calls.filter((c) => c.op === op).length;
  }

  private setFile(folderPath: string, rel: string, f: StoredFile): void {
    const folder = this.folder(folderPath);
    if (!folder.has(rel)) this.countDirs(folderPath, rel, 1);
    folder.set(rel, f);
  }

  private dropFile(folderPath: string, rel: string): boolean {
    if (!this.folder(folderPath).delete(rel)) return false;
    this.countDirs(folderPath, rel, -1);
    return true;
  }

  private countDirs(folderPath: string, rel: string, by: number): void {
    let counts = this.dirs.get(folderPath);
    if (!counts) this.dirs.set(folderPath, (counts = new Map()));
    for (let i = rel.indexOf('/'); i > 0; i = rel.indexOf('/', i + 1)) {
      const dir = this.dirKey(rel.slice(0, i));
      const n = (counts.get(dir) ?? 0) + by;
      if (n > 0) counts.set(dir, n);
      else counts.delete(dir);
    }
  }

  /** Whether a folder of that name holds files. */
  isFolder(folderPath: string, rel: string): boolean {
    return (this.dirs.get(folderPath)?.get(this.dirKey(rel)) ?? 0) > 0;
  }

  private dirKey(dir: string): string {
    return this.foldsCase ? dir.toLowerCase() : dir;
  }

  /** A file where a folder above the path must be: the path cannot be made, as on a disk. */
  private refuseUnder(folderPath: string, rel: string): void {
    const folder = this.folder(folderPath);
    for (let i = rel.indexOf('/'); i > 0; i = rel.indexOf('/', i + 1)) {
      if (folder.has(rel.slice(0, i))) throw new Error('Not a directory (os error 20)');
    }
  }

  /** Note the parent folders of a file now stored; new ones raise their event first. */
  private stored(folderPath: string, rel: string): void {
    if (!this.folderEvents) return;
    let dirs = this.madeDirs.get(folderPath);
    if (!dirs) this.madeDirs.set(folderPath, (dirs = new Set()));
    const parts = rel.split('/');
    for (let i = 1; i < parts.length; i++) {
      const dir = parts.slice(0, i).join('/');
      if (dirs.has(dir)) continue;
      dirs.add(dir);
      this.emit(folderPath, dir);
    }
  }

  /** Like the native watcher, internal names and the trash raise no event. */
  private emit(folderPath: string, rel: string): void {
    if (hidden(rel, false)) return;
    for (const l of this.listeners) l({ folderPath, eventType: 'modify', filename: baseName(rel) });
  }

  private async guard<T>(op: FsOp, folderPath: string, rel: string, args: unknown, run: () => T): Promise<T | null | false> {
    if (this.recordCalls) this.calls.push({ op, args });
    const ms = this.sleep ? this.latency(op) : 0;
    if (ms > 0) await this.sleep!(ms);
    else await Promise.resolve();
    const f = this.fault(op, folderPath, rel);
    if (f === 'reject') throw new Error(`${op} failed (os error 5)`);
    if (f === 'null') return null;
    if (f === 'false') return false;
    if (rel.split('/').includes('..')) throw new Error('Path traversal detected');
    return run();
  }

  // ---- bridge operations ----
  getFiles = async (folderPath: string, options?: { includeTrash?: boolean }): Promise<FileEntry[]> =>
    this.guard('getFiles', folderPath, '', { folderPath, options }, () => {
      if (this.offline.has(folderPath) || this.missing.has(folderPath)) return [];
      const out: FileEntry[] = [];
      for (const [id, f] of this.folder(folderPath)) {
        if (hidden(id, options?.includeTrash === true)) continue;
        out.push({ id, name: baseName(id), size: f.data.length, updatedAt: new Date(f.mtime).toISOString(), hash: sha256Hex(f.data) });
      }
      return out;
    }) as Promise<FileEntry[]>;

  readFileChunk = async (req: ChunkRequest): Promise<string | null> =>
    this.guard('readFileChunk', req.folderPath, req.relativePath, req, () => {
      const bytes = this.readBytes(req);
      return bytes && bytesToBase64(bytes);
    }) as Promise<string | null>;

  writeFileChunk = async (req: ChunkWrite): Promise<boolean> =>
    this.guard('writeFileChunk', req.folderPath, req.relativePath, req, () => this.writeBytes(req, base64ToBytes(req.base64Data))) as Promise<boolean>;

  /** The host's byte path, present once `enableByteChunks` was called (most hosts in tests go without). */
  readFileChunkBytes?: (req: ChunkRequest) => Promise<Uint8Array | null>;
  writeFileChunkBytes?: (req: ChunkBytesWrite) => Promise<boolean>;
  placeFile?: (req: FilePlacement) => Promise<PlacementResult>;

  enableByteChunks(): this {
    this.readFileChunkBytes = async (req) =>
      this.guard('readFileChunkBytes', req.folderPath, req.relativePath, req, () => {
        const bytes = this.readBytes(req);
        // A copy, as bytes that crossed from the host would be.
        return bytes && bytes.slice();
      }) as Promise<Uint8Array | null>;
    this.writeFileChunkBytes = async (req) =>
      this.guard('writeFileChunkBytes', req.folderPath, req.relativePath, req, () => this.writeBytes(req, req.data)) as Promise<boolean>;
    // Checked and renamed in one step, as the desktop does it: nothing can come between.
    this.placeFile = async (req) =>
      this.guard('placeFile', req.folderPath, req.relativePath, req, (): PlacementResult => {
        if (req.partPath === req.relativePath) throw new Error('the partial file and its target are the same path');
        if (req.data) this.writeBytes({ folderPath: req.folderPath, relativePath: req.partPath, offset: 0, totalSize: req.data.length }, req.data);
        const folder = this.folder(req.folderPath);
        const part = this.offline.has(req.folderPath) || this.missing.has(req.folderPath) ? undefined : folder.get(req.partPath);
        if (!part) throw new Error('the partial file is missing');
        const computed = sha256Hex(part.data);
        if (computed !== req.hash) return { placed: false, reason: 'hash', computed };
        this.refuseUnder(req.folderPath, req.relativePath);
        const there = folder.get(req.relativePath);
        if (this.isFolder(req.folderPath, req.relativePath)) return { placed: false, reason: 'changed' };
        if ((there ? sha256Hex(there.data) : null) !== req.expected) return { placed: false, reason: 'changed' };
        if (req.keepAs && there) {
          if (folder.has(req.keepAs) || this.isFolder(req.folderPath, req.keepAs)) throw new Error('File exists (os error 17)');
          this.refuseUnder(req.folderPath, req.keepAs);
          this.move(req.folderPath, req.relativePath, req.keepAs, there);
        }
        this.move(req.folderPath, req.partPath, req.relativePath, part);
        return { placed: true };
      }) as Promise<PlacementResult>;
    return this;
  }

  private readBytes(req: ChunkRequest): Uint8Array | null {
    if (this.offline.has(req.folderPath) || this.missing.has(req.folderPath)) return null;
    const f = this.folders.get(req.folderPath)?.get(req.relativePath);
    if (!f || req.offset >= f.data.length) return null;
    return f.data.subarray(req.offset, req.offset + req.size);
  }

  private writeBytes(req: { folderPath: string; relativePath: string; offset: number; totalSize: number }, chunk: Uint8Array): boolean {
    if (this.offline.has(req.folderPath)) throw new Error('device not ready (os error 21)');
    this.ensureThere(req.folderPath);
    this.refuseUnder(req.folderPath, req.relativePath);
    if (this.isFolder(req.folderPath, req.relativePath)) throw new Error('Is a directory (os error 21)');
    const folder = this.folder(req.folderPath);
    const old = folder.get(req.relativePath)?.data ?? new Uint8Array(0);
    let len = req.offset === 0 ? req.totalSize : Math.max(old.length, req.offset + chunk.length);
    len = Math.max(len, req.offset + chunk.length);
    let data: Uint8Array;
    if (req.offset > 0 && old.byteOffset === 0 && old.buffer.byteLength >= len) {
      // Room already there (a chunked download): write in place, under a new
      // view so cached hashes of the old content are not reused.
      data = new Uint8Array(old.buffer, 0, len);
    } else {
      data = new Uint8Array(len);
      data.set(old.subarray(0, Math.min(old.length, len)));
    }
    data.set(chunk, req.offset);
    this.stored(req.folderPath, req.relativePath);
    this.setFile(req.folderPath, req.relativePath, { data, mtime: this.now() });
    this.emit(req.folderPath, req.relativePath);
    return true;
  }

  /** A write into a missing folder fails, or makes the folder again on a host that does so. */
  private ensureThere(folderPath: string): void {
    if (!this.missing.has(folderPath)) return;
    if (!this.remakesMissing) throw new Error('No such file or directory (os error 2)');
    this.missing.delete(folderPath);
  }

  deleteFile = async (ref: FileRef): Promise<boolean> =>
    this.guard('deleteFile', ref.folderPath, ref.relativePath, ref, () => {
      if (this.missing.has(ref.folderPath)) return true;
      if (this.dropFile(ref.folderPath, ref.relativePath)) this.emit(ref.folderPath, ref.relativePath);
      return true;
    }) as Promise<boolean>;

  hashFile = async (ref: FileRef): Promise<string | null> =>
    this.guard('hashFile', ref.folderPath, ref.relativePath, ref, () => {
      const f = this.missing.has(ref.folderPath) ? undefined : this.folders.get(ref.folderPath)?.get(ref.relativePath);
      return f ? sha256Hex(f.data) : null;
    }) as Promise<string | null>;

  renameFile = async (req: RenameRequest): Promise<boolean> =>
    this.guard('renameFile', req.folderPath, req.fromRelativePath, req, () => {
      if (this.missing.has(req.folderPath)) return false;
      const folder = this.folder(req.folderPath);
      const f = folder.get(req.fromRelativePath);
      if (!f) return false;
      if (req.noReplace && folder.has(req.toRelativePath)) return false;
      if (this.isFolder(req.folderPath, req.toRelativePath)) return false;
      this.refuseUnder(req.folderPath, req.toRelativePath);
      this.move(req.folderPath, req.fromRelativePath, req.toRelativePath, f);
      return true;
    }) as Promise<boolean>;

  private move(folderPath: string, from: string, to: string, f: StoredFile): void {
    this.dropFile(folderPath, from);
    this.stored(folderPath, to);
    this.setFile(folderPath, to, f);
    this.emit(folderPath, to);
  }

  watchFolder = (_folder: { folderPath: string; createMissing?: boolean }): void => {};
  unwatchFolder = (): void => {};
  onFolderChange = (cb: (c: FolderChange) => void): (() => void) => {
    this.listeners.add(cb);
    return () => this.listeners.delete(cb);
  };
}

function hidden(id: string, includeTrash: boolean): boolean {
  const name = baseName(id);
  if (isMarker(id, name) || isPartFile(id, name) || isStateFile(id, name)) return true;
  return !includeTrash && isTrashPath(id);
}

/** A copy of a bridge without the named operations (hosts that lack them). */
export function without(fs: SyncFs, ...ops: Array<keyof SyncFs>): SyncFs {
  const out: SyncFs = {};
  for (const k of Object.keys(fs) as Array<keyof SyncFs>) if (!ops.includes(k)) (out as Record<string, unknown>)[k] = fs[k];
  return out;
}

/**
 * A folder's names on a case-insensitive disk: looked up without regard to
 * case; a write to an existing name keeps the case it was made with, and
 * only removing a name frees it for another case.
 */
class CaseFoldedNames extends Map<string, StoredFile> {
  private made = new Map<string, string>();
  private named(k: string): string {
    return this.made?.get(k.toLowerCase()) ?? k;
  }
  override get(k: string): StoredFile | undefined {
    return super.get(this.named(k));
  }
  override has(k: string): boolean {
    return super.has(this.named(k));
  }
  override set(k: string, v: StoredFile): this {
    const name = this.named(k);
    this.made?.set(k.toLowerCase(), name);
    return super.set(name, v);
  }
  override delete(k: string): boolean {
    const name = this.named(k);
    this.made?.delete(k.toLowerCase());
    return super.delete(name);
  }
}
