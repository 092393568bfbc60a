// The session's peer connection on both sides: ICE servers and candidates, and
// the connection watch that recovers within the grace time or ends the session.
import { ICE_CONFIG_TIME_LIMIT_MS } from '../../../../services/server';
import { peerName, sendSignal, type RemoteContext } from './remoteContext';
import { adaptEncoder } from './hostEncoder';
import type { Session } from './session';
import { clearSetupLimit, withinLimit } from './setupLimits';

export const GRACE_MS = 8_000;

/** The server's ICE list; the built-in one when it fails or does not come in time (a session waits for it). */
export async function fetchIceServers(ctx: RemoteContext): Promise<unknown[]> {
  try {
    const config = await withinLimit(ctx.deps.api.getIceConfig(), ICE_CONFIG_TIME_LIMIT_MS, ctx.deps.clock, 'the ICE list');
    if (config && Array.isArray(config.iceServers)) return config.iceServers;
  } catch (error) {
    ctx.deps.logger.warn('[remote] ICE configuration unavailable:', error);
  }
  return ctx.deps.fallbackIceServers;
}

export function installConnectionHandlers(ctx: RemoteContext, session: Session): void {
  const { pc } = session;
  pc.onicecandidate = (event) => {
    const candidate = event.candidate;
    if (!candidate || !candidate.candidate) return;
    if (ctx.session !== session) return;
    sendSignal(ctx, session.peerId, { type: 'remote_control_candidate', candidate: candidate.toJSON ? candidate.toJSON() : candidate });
  };
  pc.onconnectionstatechange = () => onConnectionState(ctx, session);
}

/** The connection watch: recover within the grace time, else end without a signal. */
function onConnectionState(ctx: RemoteContext, session: Session): void {
  if (ctx.session !== session) return;
  const { deps } = ctx;
  const state = session.pc.connectionState;
  deps.logger.info('[remote] connection', session.role, state);
  if (state === 'connected') {
    session.everConnected = true;
    clearSetupLimit(ctx, session);
    if (session.graceTimer !== null) deps.clock.clearTimeout(session.graceTimer);
    session.graceTimer = null;
    if (session.role === 'host') void adaptEncoder(ctx, session);
  } else if (state === 'closed' || state === 'failed') {
    // Never silent: a session that never connected says so with the peer's name; a lost one, that it ended.
    if (session.everConnected) deps.toast('remoteDisconnected');
    else deps.toast('remoteConnectFailed', { name: peerName(ctx, session.peerId, '') });
    ctx.end(false);
  } else if (state === 'disconnected' && session.graceTimer === null) {
    session.graceTimer = deps.clock.setTimeout(() => {
      session.graceTimer = null;
      const now = session.pc.connectionState;
      if (ctx.session === session && (now === 'disconnected' || now === 'failed')) {
        deps.logger.warn('[remote] ICE disconnected grace elapsed — closing');
        deps.toast('remoteDisconnected');
        ctx.end(false);
      }
    }, GRACE_MS);
  }
}

export function onCandidate(ctx: RemoteContext, session: Session, candidate: unknown): void {
  if (!session.pc.remoteDescription) {
    session.iceQueue.push(candidate);
    return;
  }
  if (!candidate) return;
  session.pc.addIceCandidate(candidate).catch((error: unknown) => ctx.deps.logger.error('[remote] addIceCandidate failed:', error));
}

export function flushIceQueue(ctx: RemoteContext, session: Session): void {
  const queued = session.iceQueue.splice(0);
  for (const candidate of queued) {
    if (!candidate) continue;
    session.pc.addIceCandidate(candidate).catch((error: unknown) => ctx.deps.logger.error('[remote] delayed addIceCandidate failed:', error));
  }
}
