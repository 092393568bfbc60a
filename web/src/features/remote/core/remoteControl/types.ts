// The types the remote-control session shows to the page: its dependencies,
// the server calls it makes, the notices it raises and what the views read.
import type { SignalPayload } from '../../../../services/signaling';
import type { Clock } from '../../../../shared/lib/clock';
import type { Logger } from '../../../../shared/lib/logger';
import type { KeyValueStorage } from '../../../../shared/lib/storage';
import type { ClipboardPort } from '../clipboardExchange';
import type { InputApplier } from '../hostInput';
import type { Quality } from '../quality';
import type { ChannelLike, MediaStreamLike, RemotePeerConnection, RemoteRtc } from '../rtcTypes';
import type { CapturedScreen } from '../screenCapture';

export type RemoteToast =
  | 'remoteDisabled'
  | 'remoteDeclined'
  | 'remoteError'
  | 'remoteDisconnected'
  | 'remoteCaptureFailed'
  | 'remoteConnectFailed'
  | 'remoteConnectTimedOut'
  | 'remoteNoAnswer';
export type ViewerStatus = 'connecting' | 'connected' | 'disconnected';
export type Role = 'host' | 'controller';

export interface TrustFlags {
  allowUnattended?: boolean;
  viewOnly?: boolean;
  autoEntireScreen?: boolean;
}

export interface RemoteServerCalls {
  getIceConfig(): Promise<{ iceServers?: unknown[] } | null | undefined>;
  checkRemoteTrust(hostDeviceId: string, controllerDeviceId: string): Promise<TrustFlags>;
  startRemoteSession(controllerDeviceId: string, hostDeviceId: string): Promise<{ sessionId: string | number }>;
  endRemoteSession(sessionId: string | number, update: { status: 'ended' }): Promise<unknown>;
}

export interface KnownDevice {
  id: string;
  name: string;
  online?: boolean;
}

export interface ScreenSources {
  /** The whole screen without asking (desktop host, trusted controller). */
  wholeScreen(): Promise<CapturedScreen>;
  /** The platform's display capture with its picker. */
  display(quality: Quality): Promise<CapturedScreen>;
  /** Inside the mobile shell: the plug-in's screen frames, used for every session. */
  mobile?(): Promise<CapturedScreen>;
}

export interface RemoteControlDeps {
  rtc: RemoteRtc;
  sendSignal(toDeviceId: string, payload: SignalPayload): void;
  clock: Clock;
  logger: Logger;
  storage: KeyValueStorage;
  api: RemoteServerCalls;
  /** This device's ID (null while it has none) and name. */
  self(): { deviceId: string | null; name: string };
  /** The paired devices as the device list shows them now; without it, the list given to `setKnownDevices`. */
  devices?(): readonly KnownDevice[];
  verifyPin(pin: string, record: string): Promise<boolean>;
  screens: ScreenSources;
  isDesktop: boolean;
  /** This host's input service; null where there is none. */
  applyInput: InputApplier | null;
  /** The input service scrolls whole wheel notches (the desktop's); others take the controller's pixels. */
  wheelInNotches: boolean;
  /** The clipboard the host reads and writes (native on the desktop). */
  hostClipboard: ClipboardPort;
  /** The controller always uses the page's own clipboard. */
  pageClipboard: ClipboardPort;
  /** A short notice; `values` fill the text's placeholders ({name}: the peer's name). */
  toast(key: RemoteToast, values?: Record<string, string>): void;
  notifyActivity(): void;
  /**
   * The desktop window, which a session's screen capture hides: how it stood when a request came
   * (before the request brings it forward), and back so once that capture ends. Absent elsewhere.
   */
  hostWindow?: HostWindow | null;
  /** Used when the server's ICE configuration cannot be had. */
  fallbackIceServers: unknown[];
  appName: string;
}

export interface HostWindow {
  remember(): void;
  restore(): void;
}

export interface PeerPrompt {
  peerId: string;
  peerName: string;
}

/** What the viewer, the prompts and the banner show. */
export interface RemoteViewState {
  viewerOpen: boolean;
  status: ViewerStatus;
  viewerDeviceName: string;
  remoteStream: MediaStreamLike | null;
  inputChannel: ChannelLike | null;
  peerConnection: RemotePeerConnection | null;
  viewerOptions: { autoFullscreen: boolean; enableAudio: boolean };
  clipboardEnabled: boolean;
  quality: Quality;
  pinPrompt: PeerPrompt | null;
  approval: PeerPrompt | null;
  /** The controller's name while this device is being controlled. */
  banner: string | null;
}
