// The controlled side's accept: the screen captured within its limit, the
// connection and channels built, the offer sent, and the controller's answer taken.
import type { CapturedScreen } from '../screenCapture';
import { applySenderBitrate } from '../bitrate';
import { qualityBitrates } from '../quality';
import { remoteRtcConfig, type RemotePeerConnection, type SessionDescription } from '../rtcTypes';
import { mungeSdpBitrate, preferVideoCodecs } from '../sdp';
import { openHostChannels } from './channels';
import { fetchIceServers, flushIceQueue, installConnectionHandlers } from './connection';
import { startBitrateBoost } from './hostEncoder';
import { restoringWindow } from './hostWindow';
import { busy, respond, type RemoteContext } from './remoteContext';
import { newSession, type Session } from './session';
import { CAPTURE_LIMIT_MS, CONNECT_LIMIT_MS, limitSetup, PICKER_LIMIT_MS, setupDeadline, withinLimit } from './setupLimits';
import { stopCapture } from './teardown';

export async function acceptIncomingRemoteControl(ctx: RemoteContext, peerId: string, peerName: string, viewOnly = false): Promise<void> {
  const { deps } = ctx;
  if (ctx.view.state.approval) ctx.view.update({ approval: null });
  if (busy(ctx)) {
    respond(ctx, peerId, 'error');
    return;
  }
  ctx.accepting = true;
  ctx.acceptingPeer = peerId;
  ctx.acceptCancelled = false;
  let captured: CapturedScreen | null = null;
  let pc: RemotePeerConnection | null = null;
  let session: Session | null = null;
  try {
    const screens = deps.screens;
    // The desktop program takes its own screen stream for every accepted session (its engine's display
    // capture has no picker and is refused natively), so automatic whole-screen capture changes nothing there.
    const picker = !screens.mobile && !deps.isDesktop;
    const capturing = screens.mobile ? screens.mobile() : deps.isDesktop ? restoringWindow(ctx, screens.wholeScreen()) : screens.display(ctx.remoteQuality);
    captured = await withinLimit(capturing, picker ? PICKER_LIMIT_MS : CAPTURE_LIMIT_MS, deps.clock, 'the screen capture', stopCapture);
    // The connection's limit covers the ICE list too.
    const connectTimeLeft = setupDeadline(deps.clock, CONNECT_LIMIT_MS);
    const iceServers = await fetchIceServers(ctx);
    if (ctx.acceptCancelled) throw new Error('the controller gave up');
    pc = deps.rtc.createConnection(remoteRtcConfig(iceServers));
    const quality = ctx.remoteQuality;
    const bitrate = qualityBitrates[quality];
    const stream = captured.stream;
    for (const track of stream.getTracks()) {
      track.onended = () => {
        if (session && ctx.session === session) ctx.end(true);
      };
      if (track.kind !== 'video') {
        pc.addTrack(track, stream);
        continue;
      }
      track.contentHint = 'motion';
      try {
        pc.addTransceiver(track, {
          direction: 'sendonly',
          streams: [stream],
          sendEncodings: [{ maxBitrate: bitrate, maxFramerate: 30, active: true, priority: 'high', networkPriority: 'high', minBitrate: 500_000 }],
        });
      } catch {
        deps.logger.warn('[remote] addTransceiver failed, falling back to addTrack');
        pc.addTrack(track, stream);
      }
    }
    preferVideoCodecs(pc, deps.rtc.videoCapabilities(), deps.logger);
    void applySenderBitrate(pc, bitrate, quality, { minBitrate: 500_000 }, deps.logger);

    session = newSession(peerId, pc, 'host', quality);
    session.captured = captured;
    session.viewOnly = viewOnly;
    ctx.session = session;
    ctx.accepting = false;
    ctx.acceptingPeer = null;
    ctx.view.update({ banner: peerName });
    installConnectionHandlers(ctx, session);
    startBitrateBoost(ctx, session);
    openHostChannels(ctx, session, pc, viewOnly);

    const offer = await pc.createOffer();
    const sdp = mungeSdpBitrate(offer.sdp, bitrate);
    await pc.setLocalDescription({ type: 'offer', sdp });
    if (ctx.session !== session) return;
    respond(ctx, peerId, 'accepted', { type: 'offer', sdp });
    limitSetup(ctx, session, connectTimeLeft(), 'remoteConnectTimedOut');
  } catch (error) {
    deps.logger.error('[remote] Screen capture failed:', error);
    respond(ctx, peerId, 'error');
    if (!captured && !ctx.acceptCancelled) deps.toast('remoteCaptureFailed', { name: peerName });
    // A failed accept leaves nothing behind: session, capture and banner end here.
    if (session && ctx.session === session) ctx.end(false);
    else {
      if (captured) stopCapture(captured);
      pc?.close();
    }
  } finally {
    ctx.accepting = false;
    ctx.acceptingPeer = null;
  }
}

export async function onAnswer(ctx: RemoteContext, session: Session, answer: unknown): Promise<void> {
  try {
    await session.pc.setRemoteDescription(answer as SessionDescription);
    if (ctx.session !== session) return;
    flushIceQueue(ctx, session);
  } catch (error) {
    ctx.deps.logger.error('[remote] setRemoteDescription answer failed:', error);
    if (ctx.session === session) ctx.end(true);
  }
}
