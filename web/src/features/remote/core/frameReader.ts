// Reads the native screen stream's frames, one request outstanding at a time:
// each request waits on the native side for a frame newer than the last one.
import type { Clock } from '../../../shared/lib/clock';

export interface FrameResponseLike {
  readonly status: number;
  readonly ok: boolean;
  headers: { get(name: string): string | null };
  blob(): Promise<Blob>;
  arrayBuffer(): Promise<ArrayBuffer>;
  text(): Promise<string>;
}

/** A frame reply's body, read the way the decoder wants it. */
export type FrameBody = Pick<FrameResponseLike, 'blob' | 'arrayBuffer'>;

export interface FrameReaderEnv {
  frameUrl(after: number): string;
  fetch(url: string, init: { cache: 'no-store'; signal: AbortSignal }): Promise<FrameResponseLike>;
  /** Reads and decodes the body of a frame reply. */
  decode(body: FrameBody): Promise<FrameBitmap>;
}

export interface FrameBitmap {
  readonly width: number;
  readonly height: number;
  close?(): void;
}

export interface NativeFrame {
  bitmap: FrameBitmap;
  sequence: number;
  sourceFps: string;
  processMs: string;
  backend: string;
}

export class CaptureStopped extends Error {
  readonly name = 'AbortError';
  constructor() {
    super('capture stopped');
  }
}

export function isAbort(error: unknown): boolean {
  return (error as { name?: string } | null)?.name === 'AbortError';
}

export class NativeFrameReader {
  private running = true;
  private lastSequence = 0;
  private readonly abort = new AbortController();

  constructor(private readonly env: FrameReaderEnv) {}

  get sequence(): number {
    return this.lastSequence;
  }

  get isRunning(): boolean {
    return this.running;
  }

  /** The next frame newer than the last one read. */
  async read(): Promise<NativeFrame> {
    while (this.running) {
      const reply = await this.env.fetch(this.env.frameUrl(this.lastSequence), { cache: 'no-store', signal: this.abort.signal });
      if (reply.status === 204) continue;
      if (!reply.ok) {
        let body = '';
        try {
          body = await reply.text();
        } catch {
          body = '';
        }
        throw new Error(`native capture HTTP ${reply.status}${body ? `: ${body}` : ''}`);
      }
      const header = Number(reply.headers.get('X-Frame-Sequence') ?? NaN);
      const sequence = reply.headers.get('X-Frame-Sequence') !== null && Number.isFinite(header) ? header : this.lastSequence + 1;
      const bitmap = await this.env.decode(reply);
      if (!this.running) {
        bitmap.close?.();
        break;
      }
      this.lastSequence = sequence;
      return {
        bitmap,
        sequence,
        sourceFps: reply.headers.get('X-Frame-Source-Fps') ?? '0',
        processMs: reply.headers.get('X-Frame-Process-Ms') ?? '0',
        backend: reply.headers.get('X-Capture-Backend') ?? 'unknown',
      };
    }
    throw new CaptureStopped();
  }

  /** Aborts the request in flight (also used when the first frame is late). */
  cancelPending(): void {
    this.abort.abort();
  }

  stop(): void {
    this.running = false;
    this.abort.abort();
  }
}

/** The first frame, or a failure when none came within the limit. */
export function firstFrame(reader: NativeFrameReader, clock: Clock, limitMs = 12_000): Promise<NativeFrame> {
  const timer = clock.setTimeout(() => reader.cancelPending(), limitMs);
  return reader.read().finally(() => clock.clearTimeout(timer));
}
