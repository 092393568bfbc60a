// The one way a session ends: capture, clipboard, timers, the server's record,
// the connection and the peer's notice, then the views are cleared.
import type { CapturedScreen } from '../screenCapture';
import { sendSignal, type RemoteContext } from './remoteContext';
import { clearSetupLimit } from './setupLimits';

export function endRemoteControl(ctx: RemoteContext, notify: boolean): void {
  ctx.startToken = null;
  const session = ctx.session;
  const { deps } = ctx;
  if (session) {
    ctx.session = null;
    if (session.captured) stopCapture(session.captured);
    session.clipboard?.stop();
    const clock = deps.clock;
    if (session.boostTimer !== null) clock.clearInterval(session.boostTimer);
    if (session.graceTimer !== null) clock.clearTimeout(session.graceTimer);
    clearSetupLimit(ctx, session);
    if (session.idleTimer !== null) clock.clearTimeout(session.idleTimer);
    for (const timer of session.extraTimers) clock.clearTimeout(timer);
    if (session.sessionId !== null) {
      deps.api
        .endRemoteSession(session.sessionId, { status: 'ended' })
        .catch((error: unknown) => deps.logger.warn('[remote] failed to log session end:', error));
    }
    try {
      session.pc.close();
    } catch (error) {
      deps.logger.warn('[remote] closing the connection failed:', error);
    }
    if (notify) sendSignal(ctx, session.peerId, { type: 'remote_control_disconnect' });
  }
  ctx.accepting = false;
  ctx.view.update({ viewerOpen: false, remoteStream: null, inputChannel: null, peerConnection: null, banner: null });
}

export function stopCapture(captured: CapturedScreen): void {
  for (const track of captured.stream.getTracks()) {
    track.onended = null;
    track.stop();
  }
  captured.stop();
}
