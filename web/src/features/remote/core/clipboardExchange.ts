// Clipboard text over the session's "clipboard" channel: a 1 s poll of the
// local clipboard out, incoming texts written in; a text equal to the last one
// sent or received is neither sent nor written again.
import type { Clock, TimerHandle } from '../../../shared/lib/clock';
import type { Logger } from '../../../shared/lib/logger';
import type { ChannelLike } from './rtcTypes';
import { DEFAULT_MAX_MESSAGE_BYTES, textFits } from '../../../shared/lib/channelLimit';

export interface ClipboardPort {
  read(): Promise<string>;
  write(text: string): Promise<void>;
}

export const CLIPBOARD_POLL_MS = 1_000;

export class ClipboardExchange {
  lastText = '';
  private poll: TimerHandle | null = null;
  private running = false;

  constructor(
    private readonly channel: ChannelLike,
    private readonly clipboard: ClipboardPort,
    private readonly clock: Clock,
    private readonly logger: Logger,
    /** The largest message the channel takes: a larger one would close it, and with it the session's clipboard. */
    private readonly maxBytes: () => number = () => DEFAULT_MAX_MESSAGE_BYTES,
  ) {}

  get isRunning(): boolean {
    return this.running;
  }

  /** Starts both directions; the poll begins when the channel is (or becomes) open. */
  start(): void {
    if (this.running) return;
    this.running = true;
    this.channel.onmessage = (event) => this.receive(event.data);
    const beginPoll = () => {
      if (this.running && this.poll === null) this.poll = this.clock.setInterval(() => void this.tick(), CLIPBOARD_POLL_MS);
    };
    if (this.channel.readyState === 'open') beginPoll();
    else this.channel.onopen = beginPoll;
  }

  stop(): void {
    this.running = false;
    if (this.poll !== null) this.clock.clearInterval(this.poll);
    this.poll = null;
    this.channel.onmessage = null;
    this.channel.onopen = null;
  }

  private receive(data: unknown): void {
    if (!this.running) return;
    let text: unknown;
    try {
      text = (JSON.parse(String(data)) as { text?: unknown }).text;
    } catch (error) {
      this.logger.error('[remote] clipboard message parse failed:', error);
      return;
    }
    if (typeof text !== 'string' || !text || text === this.lastText) return;
    this.lastText = text;
    this.clipboard.write(text).catch((error: unknown) => this.logger.error('[remote] clipboard message parse failed:', error));
  }

  private async tick(): Promise<void> {
    let text: string;
    try {
      text = await this.clipboard.read();
    } catch {
      return;
    }
    if (!this.running || typeof text !== 'string' || !text || text === this.lastText) return;
    this.lastText = text;
    const frame = JSON.stringify({ text });
    if (!textFits(frame, this.maxBytes())) {
      this.logger.debug('[remote] clipboard text too large for the channel — not sent', frame.length);
      return;
    }
    if (this.channel.readyState === 'open') {
      try {
        this.channel.send(frame);
      } catch {
        // the channel closed between the check and the send
      }
    }
  }
}
