// The session's two data channels: input (with the quality it asks for) and
// clipboard, opened on each side, and what the controller sends through them.
import type { RemoteInputRecord } from '../../../../platform/hostBridge';
import { maxMessageBytes } from '../../../../shared/lib/channelLimit';
import { ClipboardExchange } from '../clipboardExchange';
import { HostInput } from '../hostInput';
import { isQuality, qualityBitrates, type Quality } from '../quality';
import type { ChannelLike, RemotePeerConnection } from '../rtcTypes';
import { adaptEncoder } from './hostEncoder';
import type { RemoteContext } from './remoteContext';
import type { Session } from './session';
import { resetIdleTimer } from './setupLimits';

const INPUT_INIT = { negotiated: true, id: 0, ordered: false, maxRetransmits: 0 } as const;
const CLIPBOARD_INIT = { negotiated: true, id: 1 } as const;
const SET_BITRATE_REPEATS_MS = [0, 1_500, 4_000];

/** The controller's channels: its quality is told (and repeated) once input opens; a closed input ends the session. */
export function openControllerChannels(ctx: RemoteContext, session: Session, pc: RemotePeerConnection): ChannelLike {
  const { deps } = ctx;
  const input = pc.createDataChannel('input', { ...INPUT_INIT });
  input.onopen = () => {
    for (const delay of SET_BITRATE_REPEATS_MS) {
      const send = () => {
        if (ctx.session === session && input.readyState === 'open') {
          input.send(JSON.stringify({ event_type: 'set_bitrate', bitrate: qualityBitrates[session.quality], quality: session.quality }));
        }
      };
      if (delay === 0) send();
      else session.extraTimers.push(deps.clock.setTimeout(send, delay));
    }
  };
  input.onclose = () => {
    if (ctx.session !== session) return;
    ctx.view.update({ status: 'disconnected' });
    ctx.end(false);
  };
  input.onerror = (error) => deps.logger.error('[remote] controller: input data channel error:', error);
  session.inputChannel = input;
  session.clipboardChannel = pc.createDataChannel('clipboard', { ...CLIPBOARD_INIT });
  return input;
}

/** The host's channels: input goes to this host's input service; the clipboard is shared unless the controller only views. */
export function openHostChannels(ctx: RemoteContext, session: Session, pc: RemotePeerConnection, viewOnly: boolean): void {
  const { deps } = ctx;
  const input = pc.createDataChannel('input', { ...INPUT_INIT });
  const hostInput = new HostInput({
    now: deps.clock.now,
    logger: deps.logger,
    viewOnly,
    apply: deps.applyInput,
    wheelInNotches: deps.wheelInNotches,
    onSetBitrate: (asked) => {
      if (ctx.session !== session) return;
      session.quality = isQuality(asked) ? asked : ctx.remoteQuality;
      void adaptEncoder(ctx, session);
    },
    describeMissingInput: () => [deps.isDesktop, false],
  });
  input.onmessage = (event) => {
    if (ctx.session === session) hostInput.handle(event.data);
  };
  session.inputChannel = input;
  const clipboardChannel = pc.createDataChannel('clipboard', { ...CLIPBOARD_INIT });
  session.clipboardChannel = clipboardChannel;
  // A view-only controller neither puts text on this clipboard nor reads it.
  if (!viewOnly) {
    session.clipboard = new ClipboardExchange(clipboardChannel, deps.hostClipboard, deps.clock, deps.logger, () => maxMessageBytes(pc));
    session.clipboard.start();
  }
}

export function changeRemoteQuality(ctx: RemoteContext, quality: Quality): void {
  ctx.remoteQuality = quality;
  ctx.view.update({ quality });
  const session = ctx.session;
  if (!session) return;
  session.quality = quality;
  const input = session.inputChannel;
  if (session.role === 'controller' && input?.readyState === 'open') {
    input.send(JSON.stringify({ event_type: 'set_bitrate', bitrate: qualityBitrates[quality], quality }));
  }
}

/** The viewer's clipboard toggle: starts or stops the exchange itself, not only its mark. */
export function setClipboardEnabled(ctx: RemoteContext, enabled: boolean): void {
  ctx.view.update({ clipboardEnabled: enabled });
  const session = ctx.session;
  if (!session || session.role !== 'controller' || !session.clipboardChannel) return;
  if (enabled) {
    const { deps } = ctx;
    if (!session.clipboard) session.clipboard = new ClipboardExchange(session.clipboardChannel, deps.pageClipboard, deps.clock, deps.logger, () => maxMessageBytes(session.pc));
    session.clipboard.start();
  } else {
    session.clipboard?.stop();
  }
}

/** Sends one input message from the viewer; answers whether it left. */
export function sendInput(ctx: RemoteContext, message: RemoteInputRecord): boolean {
  const session = ctx.session;
  const channel = session?.inputChannel;
  if (!session || session.role !== 'controller' || channel?.readyState !== 'open') return false;
  try {
    channel.send(JSON.stringify(message));
  } catch {
    return false;
  }
  resetIdleTimer(ctx);
  return true;
}
