// Hands screen frames to the video track one at a time. While the track is
// still taking one, only the newest frame waits: an older waiting frame is
// released unsent, so the encoder never works through a backlog of stale
// pictures and a change on the screen is never more than one frame behind.

export interface ClosableFrame {
  close(): void;
}

export class LatestFrameWriter<F extends ClosableFrame> {
  private busy = false;
  private waiting: F | null = null;
  private closed = false;
  private droppedCount = 0;

  /** `take` resolves once the track has the frame; a refusal releases it. */
  constructor(private readonly take: (frame: F) => Promise<void>) {}

  /** Frames released unsent because a newer one came while the track was busy. */
  get dropped(): number {
    return this.droppedCount;
  }

  /** Takes the frame over. */
  write(frame: F): void {
    if (this.closed) {
      frame.close();
      return;
    }
    if (!this.busy) {
      this.send(frame);
      return;
    }
    if (this.waiting) {
      this.waiting.close();
      this.droppedCount += 1;
    }
    this.waiting = frame;
  }

  /** Releases the waiting frame; later writes are released at once. */
  close(): void {
    this.closed = true;
    this.waiting?.close();
    this.waiting = null;
  }

  private send(frame: F): void {
    this.busy = true;
    let taken: Promise<void>;
    try {
      taken = this.take(frame);
    } catch (error) {
      taken = Promise.reject(error);
    }
    taken
      .catch(() => frame.close())
      .then(() => {
        this.busy = false;
        const next = this.waiting;
        this.waiting = null;
        if (next && !this.closed) this.send(next);
        else next?.close();
      });
  }
}
