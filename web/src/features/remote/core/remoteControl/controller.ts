// The controller's side: the request to the host, the host's response (an
// offer to answer, a PIN to ask for, or a refusal) and the picture's arrival.
import type { SignalPayload } from '../../../../services/signaling';
import { isAcceptablePin } from '../pinRules';
import { tunePlayout } from '../playout';
import { isQuality, qualityBitrates } from '../quality';
import { remoteRtcConfig, type SessionDescription } from '../rtcTypes';
import { mungeSdpBitrate, preferVideoCodecs } from '../sdp';
import { storedOptions } from '../settingsStore';
import { openControllerChannels } from './channels';
import { fetchIceServers, flushIceQueue, installConnectionHandlers } from './connection';
import { busy, peerName, sendSignal, type RemoteContext } from './remoteContext';
import { newSession, type Session } from './session';
import { CONNECT_LIMIT_MS, clearSetupLimit, limitSetup, REQUEST_LIMIT_MS, resetIdleTimer, setupDeadline } from './setupLimits';
import type { RemoteToast } from './types';

export async function startRemoteControl(ctx: RemoteContext, deviceId: string): Promise<void> {
  const { deps } = ctx;
  const device = ctx.devices().find((d) => d.id === deviceId);
  if (!device) return;
  if (busy(ctx)) {
    deps.logger.warn('[remote] a session is already running');
    return;
  }
  const token = { peerId: deviceId };
  ctx.startToken = token;
  // The limit on the host's answer counts from here: fetching the ICE list is part of the wait.
  const answerTimeLeft = setupDeadline(deps.clock, REQUEST_LIMIT_MS);
  const options = storedOptions(deps.storage, deviceId) ?? {};
  if (isQuality(options.defaultQuality)) ctx.remoteQuality = options.defaultQuality;
  const quality = ctx.remoteQuality;
  const clipboardOn = options.enableClipboard !== false;
  ctx.view.update({
    viewerDeviceName: device.name,
    status: 'connecting',
    viewerOpen: true,
    remoteStream: null,
    inputChannel: null,
    quality,
    clipboardEnabled: clipboardOn,
    viewerOptions: { autoFullscreen: options.autoFullscreen === true, enableAudio: options.enableAudio !== false },
  });

  const iceServers = await fetchIceServers(ctx);
  if (ctx.startToken !== token) return;
  ctx.startToken = null;
  const pc = deps.rtc.createConnection(remoteRtcConfig(iceServers));
  preferVideoCodecs(pc, deps.rtc.videoCapabilities(), deps.logger);
  const session = newSession(deviceId, pc, 'controller', quality);
  const input = openControllerChannels(ctx, session, pc);
  ctx.session = session;
  ctx.view.update({ inputChannel: input, peerConnection: pc });
  if (clipboardOn) ctx.setClipboardEnabled(true);

  pc.ontrack = (event) => {
    if (ctx.session !== session) return;
    const stream = event.streams[0];
    if (!stream) return;
    tunePlayout(event.receiver, deps.logger);
    ctx.view.update({ remoteStream: stream, status: 'connected' });
    resetIdleTimer(ctx);
    logSessionStart(ctx, session);
  };
  installConnectionHandlers(ctx, session);
  sendSignal(ctx, deviceId, { type: 'remote_control_request', fromName: deps.self().name });
  limitSetup(ctx, session, answerTimeLeft(), 'remoteNoAnswer');
}

function logSessionStart(ctx: RemoteContext, session: Session): void {
  const own = ctx.deps.self().deviceId;
  if (session.logStarted || !own) return;
  session.logStarted = true;
  ctx.deps.api.startRemoteSession(own, session.peerId).then(
    (reply) => {
      if (ctx.session === session && reply && reply.sessionId !== undefined) session.sessionId = reply.sessionId;
    },
    (error: unknown) => ctx.deps.logger.warn('[remote] failed to log session start:', error),
  );
}

export async function onResponse(ctx: RemoteContext, session: Session, signal: SignalPayload): Promise<void> {
  const { deps } = ctx;
  const status = signal.status;
  clearSetupLimit(ctx, session);
  if (status === 'accepted' && signal.offer) {
    limitSetup(ctx, session, CONNECT_LIMIT_MS, 'remoteConnectTimedOut');
    try {
      await session.pc.setRemoteDescription(signal.offer as SessionDescription);
      if (ctx.session !== session) return;
      preferVideoCodecs(session.pc, deps.rtc.videoCapabilities(), deps.logger);
      flushIceQueue(ctx, session);
      const answer = await session.pc.createAnswer();
      const sdp = mungeSdpBitrate(answer.sdp, qualityBitrates[session.quality ?? ctx.remoteQuality]);
      await session.pc.setLocalDescription({ type: 'answer', sdp });
      if (ctx.session !== session) return;
      sendSignal(ctx, session.peerId, { type: 'remote_control_answer', answer: { type: 'answer', sdp } });
    } catch (error) {
      deps.logger.error('[remote] setRemoteDescription offer failed:', error);
      if (ctx.session === session) ctx.view.update({ status: 'disconnected' });
    }
    return;
  }
  if (status === 'pin_required') {
    ctx.view.update({ pinPrompt: { peerId: session.peerId, peerName: peerName(ctx, session.peerId, '') }, status: 'connecting' });
    return;
  }
  const toast: RemoteToast = status === 'disabled' ? 'remoteDisabled' : status === 'declined' ? 'remoteDeclined' : 'remoteError';
  deps.toast(toast);
  ctx.end(true);
}

/** The PIN prompt's Connect (or Enter): the request again, with the PIN. */
export function submitRemotePin(ctx: RemoteContext, typed: string): void {
  const prompt = ctx.view.state.pinPrompt;
  if (!prompt) return;
  const pin = typed.replace(/\D+/g, '').slice(0, 6);
  if (!isAcceptablePin(pin)) return;
  ctx.view.update({ status: 'connecting', pinPrompt: null });
  sendSignal(ctx, prompt.peerId, { type: 'remote_control_request', fromName: ctx.deps.self().name, pin });
  if (ctx.session?.peerId === prompt.peerId) limitSetup(ctx, ctx.session, REQUEST_LIMIT_MS, 'remoteNoAnswer');
}

export function cancelRemotePin(ctx: RemoteContext): void {
  ctx.view.update({ pinPrompt: null });
  ctx.end(false);
}
