// Time limits: on each set-up step (with the message it ends in), on the
// screen capture, and on a controller session left idle.
import type { Clock } from '../../../../shared/lib/clock';
import { peerName, type RemoteContext } from './remoteContext';
import type { Session } from './session';
import type { RemoteToast } from './types';

export const IDLE_LIMIT_MS = 30 * 60_000;
/** How long the host's screen capture may take before the accept fails. */
export const CAPTURE_LIMIT_MS = 30_000;
/** How long a display capture with the platform's picker may take (its user is choosing). */
export const PICKER_LIMIT_MS = 90_000;
/** From the offer to a connected peer connection, on both sides. */
export const CONNECT_LIMIT_MS = 20_000;
/** How long the controller waits for any answer to its request (the host's user may be deciding). */
export const REQUEST_LIMIT_MS = 120_000;

/**
 * A set-up limit counted from now, for steps that come before the session's
 * connection exists (the ICE list is fetched first): answers the time left.
 */
export function setupDeadline(clock: Pick<Clock, 'now'>, ms: number): () => number {
  const end = clock.now() + ms;
  return () => Math.max(0, end - clock.now());
}

/** Ends the session with a message when the step under way has not finished within `ms`. */
export function limitSetup(ctx: RemoteContext, session: Session, ms: number, toast: RemoteToast): void {
  clearSetupLimit(ctx, session);
  session.setupTimer = ctx.deps.clock.setTimeout(() => {
    session.setupTimer = null;
    if (ctx.session !== session) return;
    ctx.deps.logger.warn('[remote] session set-up timed out:', toast);
    ctx.deps.toast(toast, { name: peerName(ctx, session.peerId, '') });
    ctx.end(true);
  }, ms);
}

export function clearSetupLimit(ctx: RemoteContext, session: Session): void {
  if (session.setupTimer !== null) ctx.deps.clock.clearTimeout(session.setupTimer);
  session.setupTimer = null;
}

/** The idle limit counts from the last input the controller sent (or from the picture's arrival). */
export function resetIdleTimer(ctx: RemoteContext): void {
  const session = ctx.session;
  if (!session || session.role !== 'controller') return;
  if (session.idleTimer !== null) ctx.deps.clock.clearTimeout(session.idleTimer);
  session.idleTimer = ctx.deps.clock.setTimeout(() => {
    if (ctx.session !== session) return;
    ctx.deps.logger.warn('[remote] session idle for 30 min — auto-disconnecting');
    ctx.end(true);
  }, IDLE_LIMIT_MS);
}

/** What `work` gives, or a failure once `ms` have passed; what it gives later goes to `stop` (a capture is stopped at once). */
export function withinLimit<T>(work: Promise<T>, ms: number, clock: Pick<Clock, 'setTimeout' | 'clearTimeout'>, what: string, stop?: (late: T) => void): Promise<T> {
  return new Promise((resolve, reject) => {
    let timedOut = false;
    const timer = clock.setTimeout(() => {
      timedOut = true;
      reject(new Error(`${what} did not finish within ${ms} ms`));
    }, ms);
    work.then(
      (captured) => {
        if (timedOut) return stop?.(captured);
        clock.clearTimeout(timer);
        resolve(captured);
      },
      (error: unknown) => {
        clock.clearTimeout(timer);
        reject(error);
      },
    );
  });
}
