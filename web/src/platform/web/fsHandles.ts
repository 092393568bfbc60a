// The parts of the web platform's file-system handles that the bridges use.
// Kept structural so tests can pass small in-memory stand-ins.

export type PermissionStateText = 'granted' | 'prompt' | 'denied';

export interface HandlePermissionOptions {
  mode: 'read' | 'readwrite';
}

export interface WritableFile {
  write(chunk: { type: 'write'; position: number; data: BufferSource | Blob }): Promise<void>;
  write(data: BufferSource | Blob): Promise<void>;
  truncate(size: number): Promise<void>;
  close(): Promise<void>;
}

export interface FileHandleLike {
  readonly kind: 'file';
  readonly name: string;
  getFile(): Promise<File>;
  createWritable(options?: { keepExistingData?: boolean }): Promise<WritableFile>;
  move?(destination: DirectoryHandleLike, newName: string): Promise<void>;
}

export interface DirectoryHandleLike {
  readonly kind: 'directory';
  readonly name: string;
  getDirectoryHandle(name: string, options?: { create?: boolean }): Promise<DirectoryHandleLike>;
  getFileHandle(name: string, options?: { create?: boolean }): Promise<FileHandleLike>;
  removeEntry(name: string, options?: { recursive?: boolean }): Promise<void>;
  values(): AsyncIterable<FileHandleLike | DirectoryHandleLike>;
  queryPermission?(options: HandlePermissionOptions): Promise<PermissionStateText>;
  requestPermission?(options: HandlePermissionOptions): Promise<PermissionStateText>;
}

export const READ_WRITE: HandlePermissionOptions = { mode: 'readwrite' };

/** The name of a platform error (DOMException and friends), if any. */
export function errorName(error: unknown): string | undefined {
  if (error && typeof error === 'object' && 'name' in error) {
    const name = (error as { name: unknown }).name;
    return typeof name === 'string' ? name : undefined;
  }
  return undefined;
}
