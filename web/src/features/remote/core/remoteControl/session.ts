// The running session's record: its peer, connection, channels and timers.
import type { ClipboardExchange } from '../clipboardExchange';
import type { NetworkPath } from '../bitrate';
import type { TimerHandle } from '../../../../shared/lib/clock';
import type { Quality } from '../quality';
import type { ChannelLike, RemotePeerConnection } from '../rtcTypes';
import type { CapturedScreen } from '../screenCapture';
import type { Role } from './types';

export interface Session {
  peerId: string;
  pc: RemotePeerConnection;
  role: Role;
  quality: Quality;
  captured: CapturedScreen | null;
  viewOnly: boolean;
  networkPath: NetworkPath | null;
  boostTimer: TimerHandle | null;
  graceTimer: TimerHandle | null;
  /** The limit on the step under way: the host's answer (controller) or the connection forming (both). */
  setupTimer: TimerHandle | null;
  /** The connection has been "connected" at least once. */
  everConnected: boolean;
  idleTimer: TimerHandle | null;
  extraTimers: TimerHandle[];
  clipboardChannel: ChannelLike | null;
  clipboard: ClipboardExchange | null;
  inputChannel: ChannelLike | null;
  iceQueue: unknown[];
  sessionId: string | number | null;
  logStarted: boolean;
}

export function newSession(peerId: string, pc: RemotePeerConnection, role: Role, quality: Quality): Session {
  return {
    peerId,
    pc,
    role,
    quality,
    captured: null,
    viewOnly: false,
    networkPath: null,
    boostTimer: null,
    graceTimer: null,
    setupTimer: null,
    everConnected: false,
    idleTimer: null,
    extraTimers: [],
    clipboardChannel: null,
    clipboard: null,
    inputChannel: null,
    iceQueue: [],
    sessionId: null,
    logStarted: false,
  };
}
