// The controlled side's handling of one "input" channel message.
import type { RemoteInputRecord } from '../../../platform/hostBridge';
import type { Logger } from '../../../shared/lib/logger';
import { DoubleClickFilter } from './clickDedupe';
import { WheelNotches } from './wheel';

export type InputApplier = (input: RemoteInputRecord) => Promise<void>;

export interface HostInputDeps {
  now(): number;
  logger: Logger;
  viewOnly: boolean;
  /** The input service of this host; null where there is none. */
  apply: InputApplier | null;
  /** Convert the controller's wheel pixels into whole notches for this input service. */
  wheelInNotches: boolean;
  /** A quality change asked for by the controller (view-only sessions too). */
  onSetBitrate(quality: unknown): void;
  describeMissingInput(): unknown[];
}

export class HostInput {
  private readonly wheel = new WheelNotches();
  private readonly clicks: DoubleClickFilter;

  constructor(private readonly deps: HostInputDeps) {
    this.clicks = new DoubleClickFilter(deps.now);
  }

  handle(data: unknown): void {
    let message: RemoteInputRecord;
    try {
      message = JSON.parse(String(data)) as RemoteInputRecord;
    } catch (error) {
      this.deps.logger.error('[remote] Failed to parse input payload:', error);
      return;
    }
    if (!message || typeof message !== 'object') return;
    if (message.event_type === 'set_bitrate' && typeof message.bitrate === 'number') {
      this.deps.onSetBitrate(message.quality);
      return;
    }
    if (this.deps.viewOnly) return;
    let applied = message;
    if (message.event_type === 'wheel' && this.deps.wheelInNotches) {
      // The controller sends pixels; the input service scrolls whole notches.
      const notches = this.wheel.convert(Number(message.x ?? 0), Number(message.y ?? 0));
      if (notches.vertical === 0 && notches.horizontal === 0) return;
      applied = { ...message, x: notches.vertical, y: notches.horizontal };
    }
    if (!this.clicks.accept(String(message.event_type), message.button)) return;
    if (!this.deps.apply) {
      this.deps.logger.warn('[remote] no input bridge — isDesktop:', ...this.deps.describeMissingInput());
      return;
    }
    this.deps.apply(applied).catch((error: unknown) => this.deps.logger.error('[remote] simulateInput error:', error));
  }
}
