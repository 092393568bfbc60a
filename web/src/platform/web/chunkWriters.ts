// Open writable streams of files being written chunk by chunk. One writer per
// file is shared by all its chunks; its work runs in order, the last chunk cuts
// and closes it (which makes the content visible), and a writer left idle is
// closed with what was written.
import type { WritableFile } from './fsHandles';
import type { BridgeTimers } from './webHostEnv';

export const WRITER_IDLE_MS = 30_000;

/** Thrown when the file to write cannot be found or created. */
export class NoFileError extends Error {
  constructor() {
    super('no file');
    this.name = 'NoFileError';
  }
}

interface OpenWriter {
  folderPath: string;
  totalSize: number;
  stream: Promise<WritableFile>;
  queue: Promise<unknown>;
  timer: unknown;
}

export class ChunkWriters {
  private readonly open = new Map<string, OpenWriter>();
  private readonly closing = new Map<string, Promise<void>>();

  constructor(
    private readonly timers: BridgeTimers,
    private readonly onStrandedCloseFailed: (error: unknown) => void,
  ) {}

  /**
   * Writes one chunk. Resolves true when this chunk completed the file, false
   * otherwise; rejects on failure after closing the writer.
   */
  async write(
    folderPath: string,
    relativePath: string,
    offset: number,
    bytes: Uint8Array<ArrayBuffer>,
    totalSize: number,
    openStream: () => Promise<WritableFile>,
  ): Promise<boolean> {
    const key = writerKey(folderPath, relativePath);
    let writer = this.open.get(key);
    if (writer) {
      if (totalSize > writer.totalSize) writer.totalSize = totalSize;
      this.armIdleTimer(key, writer);
    } else {
      const previousClose = this.closing.get(key);
      const stream = (async () => {
        if (previousClose) await previousClose;
        return openStream();
      })();
      stream.catch(() => {});
      writer = { folderPath, totalSize, stream, queue: stream, timer: undefined };
      this.open.set(key, writer);
      this.armIdleTimer(key, writer);
    }
    const current = writer;
    const isLast = offset + bytes.length >= totalSize;
    try {
      await this.enqueue(current, (s) => s.write({ type: 'write', position: offset, data: bytes }));
      if (!isLast) return false;
      await this.finish(key, current, async (s) => {
        await s.truncate(current.totalSize);
        await s.close();
      });
      return true;
    } catch (error) {
      if (this.open.get(key) === current) await this.finish(key, current, (s) => s.close()).catch(() => {});
      throw error;
    }
  }

  /** Closes the writer of one file, if open, keeping what was written. */
  async closeFile(folderPath: string, relativePath: string): Promise<void> {
    const key = writerKey(folderPath, relativePath);
    const writer = this.open.get(key);
    if (writer) await this.finish(key, writer, (s) => s.close()).catch(() => {});
  }

  /** Closes every open writer of a folder. */
  async closeFolder(folderPath: string): Promise<void> {
    const closes: Promise<void>[] = [];
    for (const [key, writer] of this.open) {
      if (writer.folderPath === folderPath) closes.push(this.finish(key, writer, (s) => s.close()).catch(() => {}));
    }
    await Promise.all(closes);
  }

  isOpen(folderPath: string, relativePath: string): boolean {
    return this.open.has(writerKey(folderPath, relativePath));
  }

  private enqueue(writer: OpenWriter, step: (s: WritableFile) => Promise<void>): Promise<void> {
    const run = writer.queue.then(() => writer.stream).then(step);
    writer.queue = run.catch(() => {});
    return run;
  }

  /** Detaches the writer at once, so later chunks open a new one, and runs its last step. */
  private finish(key: string, writer: OpenWriter, last: (s: WritableFile) => Promise<void>): Promise<void> {
    if (this.open.get(key) === writer) this.open.delete(key);
    this.timers.clearTimeout(writer.timer);
    const done = this.enqueue(writer, last);
    const settled = done.catch(() => {});
    this.closing.set(key, settled);
    void settled.then(() => {
      if (this.closing.get(key) === settled) this.closing.delete(key);
    });
    return done;
  }

  private armIdleTimer(key: string, writer: OpenWriter): void {
    this.timers.clearTimeout(writer.timer);
    writer.timer = this.timers.setTimeout(() => {
      if (this.open.get(key) !== writer) return;
      this.finish(key, writer, (s) => s.close()).catch((error) => this.onStrandedCloseFailed(error));
    }, WRITER_IDLE_MS);
  }
}

const writerKey = (folderPath: string, relativePath: string) => `${folderPath}\0${relativePath}`;
