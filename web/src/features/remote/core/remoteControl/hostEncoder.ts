// The host's encoder: adapted to the network path and the asked quality, and
// re-checked a few times while the connection settles.
import { adaptEncoderOnce } from '../encoderAdaptation';
import type { RemoteContext } from './remoteContext';
import type { Session } from './session';

export const BOOST_EVERY_MS = 2_000;
export const BOOST_RUNS = 6;

export function adaptEncoder(ctx: RemoteContext, session: Session): Promise<void> {
  return adaptEncoderOnce(session.pc, {
    isCurrent: () => ctx.session === session && session.role === 'host',
    quality: () => session.quality,
    setPath: (path) => {
      session.networkPath = path;
    },
    logger: ctx.deps.logger,
  });
}

export function startBitrateBoost(ctx: RemoteContext, session: Session): void {
  if (session.boostTimer !== null) ctx.deps.clock.clearInterval(session.boostTimer);
  let runs = 0;
  session.boostTimer = ctx.deps.clock.setInterval(() => {
    if (ctx.session !== session) return;
    void adaptEncoder(ctx, session);
    runs += 1;
    if (runs >= BOOST_RUNS && session.boostTimer !== null) {
      ctx.deps.clock.clearInterval(session.boostTimer);
      session.boostTimer = null;
    }
  }, BOOST_EVERY_MS);
}
