// In-memory stand-ins for the web platform's file-system handles. Written
// content becomes visible only when a writable is closed, as on the platform.
import type {
  DirectoryHandleLike,
  FileHandleLike,
  HandlePermissionOptions,
  PermissionStateText,
  WritableFile,
} from '../web/fsHandles';

const domError = (name: string, message = name) => new DOMException(message, name);

let clock = Date.UTC(2026, 0, 2, 3, 4, 5);
const tick = () => (clock += 1000);

export class FakeFile implements FileHandleLike {
  readonly kind = 'file' as const;
  content: Uint8Array = new Uint8Array(0);
  lastModified = tick();
  readCount = 0;
  /** When set, getFile fails with this error name. */
  failReads: string | null = null;

  constructor(
    public name: string,
    public parent: FakeDirectory,
    /** Left out to play a platform without a move operation. */
    withMove = true,
  ) {
    if (!withMove) this.move = undefined;
  }

  async getFile(): Promise<File> {
    if (this.failReads) throw domError(this.failReads);
    if (this.parent.entries.get(this.name) !== this) throw domError('NotFoundError');
    this.readCount++;
    return new File([this.content.slice()], this.name, { lastModified: this.lastModified });
  }

  async createWritable(options?: { keepExistingData?: boolean }): Promise<WritableFile> {
    return new FakeWritable(this, options?.keepExistingData ? this.content.slice() : new Uint8Array(0));
  }

  move?: (destination: DirectoryHandleLike, newName: string) => Promise<void> = async (destination, newName) => {
    const target = destination as FakeDirectory;
    if (this.parent.entries.get(this.name) !== this) throw domError('NotFoundError');
    this.parent.entries.delete(this.name);
    this.name = newName;
    this.parent = target;
    target.entries.set(newName, this);
  };

  text(): string {
    return new TextDecoder().decode(this.content);
  }
}

export class FakeWritable implements WritableFile {
  private closed = false;
  private cursor = 0;

  constructor(
    private readonly file: FakeFile,
    private buffer: Uint8Array,
  ) {}

  async write(arg: unknown): Promise<void> {
    this.check();
    let position = this.cursor;
    let data: unknown = arg;
    const plainData = arg instanceof Blob || arg instanceof ArrayBuffer || ArrayBuffer.isView(arg);
    if (!plainData && arg && typeof arg === 'object' && 'type' in arg) {
      const chunk = arg as unknown as { position: number; data: unknown };
      position = chunk.position;
      data = chunk.data;
    }
    const bytes =
      data instanceof Blob ? new Uint8Array(await data.arrayBuffer()) : new Uint8Array(data as ArrayBuffer);
    if (position < 0) throw domError('InvalidStateError');
    const end = position + bytes.length;
    if (end > this.buffer.length) {
      const grown = new Uint8Array(end);
      grown.set(this.buffer);
      this.buffer = grown;
    }
    this.buffer.set(bytes, position);
    this.cursor = end;
  }

  async truncate(size: number): Promise<void> {
    this.check();
    const next = new Uint8Array(size);
    next.set(this.buffer.subarray(0, Math.min(size, this.buffer.length)));
    this.buffer = next;
  }

  async close(): Promise<void> {
    this.check();
    this.closed = true;
    this.file.content = this.buffer;
    this.file.lastModified = tick();
  }

  private check() {
    if (this.closed) throw new TypeError('stream is closed');
  }
}

export class FakeDirectory implements DirectoryHandleLike {
  readonly kind = 'directory' as const;
  readonly entries = new Map<string, FakeDirectory | FakeFile>();
  permission: PermissionStateText = 'granted';
  /** The answer a permission request gives. */
  requestAnswer: PermissionStateText = 'granted';
  /** Files created here and below get no move operation. */
  filesWithMove = true;
  /** When set, listing this folder fails with this error name. */
  failListing: string | null = null;

  constructor(public name: string) {}

  async getDirectoryHandle(name: string, options?: { create?: boolean }): Promise<FakeDirectory> {
    checkName(name);
    const entry = this.entries.get(name);
    if (entry instanceof FakeDirectory) return entry;
    if (entry) throw domError('TypeMismatchError');
    if (!options?.create) throw domError('NotFoundError');
    const dir = new FakeDirectory(name);
    dir.filesWithMove = this.filesWithMove;
    this.entries.set(name, dir);
    return dir;
  }

  async getFileHandle(name: string, options?: { create?: boolean }): Promise<FakeFile> {
    checkName(name);
    const entry = this.entries.get(name);
    if (entry instanceof FakeFile) return entry;
    if (entry) throw domError('TypeMismatchError');
    if (!options?.create) throw domError('NotFoundError');
    const file = new FakeFile(name, this, this.filesWithMove);
    this.entries.set(name, file);
    return file;
  }

  async removeEntry(name: string, options?: { recursive?: boolean }): Promise<void> {
    const entry = this.entries.get(name);
    if (!entry) throw domError('NotFoundError');
    if (entry instanceof FakeDirectory && entry.entries.size > 0 && !options?.recursive) {
      throw domError('InvalidModificationError');
    }
    this.entries.delete(name);
  }

  async *values(): AsyncIterable<FakeDirectory | FakeFile> {
    if (this.failListing) throw domError(this.failListing);
    for (const entry of [...this.entries.values()]) yield entry;
  }

  async queryPermission(_options: HandlePermissionOptions): Promise<PermissionStateText> {
    return this.permission;
  }

  async requestPermission(_options: HandlePermissionOptions): Promise<PermissionStateText> {
    this.permission = this.requestAnswer;
    return this.permission;
  }

  /** Test helper: puts a committed file at a relative path. */
  put(relativePath: string, text: string | Uint8Array, lastModified?: number): FakeFile {
    const parts = relativePath.split('/');
    let dir: FakeDirectory = this;
    for (const part of parts.slice(0, -1)) {
      let next = dir.entries.get(part);
      if (!(next instanceof FakeDirectory)) {
        next = new FakeDirectory(part);
        next.filesWithMove = this.filesWithMove;
        dir.entries.set(part, next);
      }
      dir = next;
    }
    const file = new FakeFile(parts[parts.length - 1], dir, this.filesWithMove);
    file.content = typeof text === 'string' ? new TextEncoder().encode(text) : text;
    if (lastModified !== undefined) file.lastModified = lastModified;
    dir.entries.set(file.name, file);
    return file;
  }

  /** Test helper: the entry at a relative path, if any. */
  at(relativePath: string): FakeDirectory | FakeFile | undefined {
    let entry: FakeDirectory | FakeFile | undefined = this;
    for (const part of relativePath.split('/')) {
      if (!(entry instanceof FakeDirectory)) return undefined;
      entry = entry.entries.get(part);
    }
    return entry;
  }
}

function checkName(name: string) {
  if (name === '' || name === '.' || name === '..' || name.includes('/')) throw new TypeError(`invalid name ${name}`);
}
