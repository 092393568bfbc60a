// How long the viewer holds received video before showing it.
import type { Logger } from '../../../shared/lib/logger';

/** The receiver settings that steer the viewer's playout delay, where the engine has them. */
export interface PlayoutReceiver {
  /** Milliseconds; the standard setting. */
  jitterBufferTarget?: number | null;
  /** Seconds; the older setting of engines without jitterBufferTarget. */
  playoutDelayHint?: number | null;
}

/** The jitter buffer target asked for where the receiver has that setting. */
export const JITTER_BUFFER_TARGET_MS = 50;

/**
 * A remote screen is worked on, so every frame is shown as soon as it is
 * decoded: engines with the standard setting get its 50 ms target; an engine
 * that only has the older hint gets no added delay at all (0 s), which also
 * lets it skip its render-time scheduling.
 */
export function tunePlayout(receiver: PlayoutReceiver | undefined, logger: Logger): void {
  if (!receiver) return;
  if ('jitterBufferTarget' in receiver) {
    try {
      receiver.jitterBufferTarget = JITTER_BUFFER_TARGET_MS;
    } catch (error) {
      logger.warn('[remote] jitterBufferTarget not supported:', error);
    }
    return;
  }
  if ('playoutDelayHint' in receiver) {
    try {
      receiver.playoutDelayHint = 0;
    } catch (error) {
      logger.warn('[remote] playoutDelayHint not supported:', error);
    }
  }
}
