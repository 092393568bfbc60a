// One remote-control session at a time, as controller or as the controlled
// host: the signals, the session's own peer connection and channels, the
// grace timer, the host's decision, and what the views show.
import type { RemoteInputRecord } from '../../../platform/hostBridge';
import type { SignalPayload } from '../../../services/signaling';
import type { Clock, TimerHandle } from '../../../shared/lib/clock';
import type { Logger } from '../../../shared/lib/logger';
import type { KeyValueStorage } from '../../../shared/lib/storage';
import { adaptEncoderOnce } from './encoderAdaptation';
import { applySenderBitrate, type NetworkPath } from './bitrate';
import { ClipboardExchange, type ClipboardPort } from './clipboardExchange';
import { maxMessageBytes } from '../../../shared/lib/channelLimit';
import { HostInput, type InputApplier } from './hostInput';
import { isAcceptablePin, PinAttempts } from './pinRules';
import { tunePlayout } from './playout';
import { isQuality, qualityBitrates, type Quality } from './quality';
import { remoteRtcConfig, type ChannelLike, type MediaStreamLike, type RemotePeerConnection, type RemoteRtc, type SessionDescription } from './rtcTypes';
import type { CapturedScreen } from './screenCapture';
import { mungeSdpBitrate, preferVideoCodecs } from './sdp';
import { isRemoteEnabled, pinRecord, storedOptions } from './settingsStore';

export const GRACE_MS = 8_000;
export const IDLE_LIMIT_MS = 30 * 60_000;
export const BOOST_EVERY_MS = 2_000;
export const BOOST_RUNS = 6;
const SET_BITRATE_REPEATS_MS = [0, 1_500, 4_000];
/** How long the host's screen capture may take before the accept fails. */
export const CAPTURE_LIMIT_MS = 30_000;
/** How long a display capture with the platform's picker may take (its user is choosing). */
export const PICKER_LIMIT_MS = 90_000;
/** From the offer to a connected peer connection, on both sides. */
export const CONNECT_LIMIT_MS = 20_000;
/** How long the controller waits for any answer to its request (the host's user may be deciding). */
export const REQUEST_LIMIT_MS = 120_000;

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
  /** Used when the server's ICE configuration cannot be had. */
  fallbackIceServers: unknown[];
  appName: string;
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

interface Session {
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

const INPUT_INIT = { negotiated: true, id: 0, ordered: false, maxRetransmits: 0 } as const;
const CLIPBOARD_INIT = { negotiated: true, id: 1 } as const;

export class RemoteControl {
  private session: Session | null = null;
  /** Set while a controller session is being set up, before its record exists. */
  private startToken: object | null = null;
  /** Set while a host session is being built. */
  private accepting = false;
  /** The peer of the host session being built, and whether it gave up meanwhile. */
  private acceptingPeer: string | null = null;
  private acceptCancelled = false;
  private readonly pinAttempts: PinAttempts;
  private remoteQuality: Quality = 'medium';
  private listeners = new Set<() => void>();
  private knownDevices: readonly KnownDevice[] = [];
  private view: RemoteViewState = {
    viewerOpen: false,
    status: 'disconnected',
    viewerDeviceName: '',
    remoteStream: null,
    inputChannel: null,
    peerConnection: null,
    viewerOptions: { autoFullscreen: false, enableAudio: true },
    clipboardEnabled: true,
    quality: 'medium',
    pinPrompt: null,
    approval: null,
    banner: null,
  };

  constructor(private readonly deps: RemoteControlDeps) {
    this.pinAttempts = new PinAttempts(deps.clock.now);
  }

  /** The device list of the moment, as the page's device session reports it. */
  setKnownDevices(devices: readonly KnownDevice[]): void {
    this.knownDevices = devices;
  }

  private devices(): readonly KnownDevice[] {
    return this.deps.devices ? this.deps.devices() : this.knownDevices;
  }

  // ---- what the views read ------------------------------------------------

  get state(): RemoteViewState {
    return this.view;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  /** The running session's role and peer, for tests and the page. */
  get current(): { role: Role; peerId: string; viewOnly: boolean; quality: Quality; networkPath: NetworkPath | null } | null {
    const s = this.session;
    return s ? { role: s.role, peerId: s.peerId, viewOnly: s.viewOnly, quality: s.quality, networkPath: s.networkPath } : null;
  }

  private update(patch: Partial<RemoteViewState>): void {
    this.view = { ...this.view, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  // ---- signals ----------------------------------------------------------------

  /** The four set-up signals of remote control. */
  handleSignal(fromDeviceId: string, signal: SignalPayload): void {
    switch (signal.type) {
      case 'remote_control_request':
        void this.decideRemoteRequest(fromDeviceId, signal);
        return;
      case 'remote_control_response':
        if (this.session?.peerId === fromDeviceId && this.session.role === 'controller') void this.onResponse(this.session, signal);
        return;
      case 'remote_control_answer':
        if (this.session?.peerId === fromDeviceId && this.session.role === 'host') void this.onAnswer(this.session, signal.answer);
        return;
      case 'remote_control_candidate':
        if (this.session?.peerId === fromDeviceId) this.onCandidate(this.session, signal.candidate);
        return;
      default:
        return;
    }
  }

  /** The peer ended the session or gave up its request. */
  handleDisconnect(fromDeviceId: string): void {
    // A prompt for a request its sender has given up on is closed.
    if (this.view.approval?.peerId === fromDeviceId) this.update({ approval: null });
    if (this.acceptingPeer === fromDeviceId) this.acceptCancelled = true;
    if (this.session && this.session.peerId !== fromDeviceId) return;
    if (this.session) this.endRemoteControl(false);
    this.deps.toast('remoteDisconnected');
  }

  private send(peerId: string, payload: SignalPayload): void {
    try {
      this.deps.sendSignal(peerId, payload);
    } catch (error) {
      this.deps.logger.warn('[remote] sending a signal failed:', error);
    }
  }

  private respond(peerId: string, status: string, offer?: SessionDescription): void {
    this.send(peerId, offer ? { type: 'remote_control_response', status, offer } : { type: 'remote_control_response', status });
  }

  private busy(): boolean {
    return this.session !== null || this.accepting || this.startToken !== null;
  }

  // ---- the controlled side's decision -------------------------------------------

  private peerName(peerId: string, fallback: unknown): string {
    // This device's own name for the peer, not the name the requester chose for itself.
    const known = this.devices().find((d) => d.id === peerId)?.name;
    if (known) return known;
    return typeof fallback === 'string' && fallback ? fallback : this.deps.appName;
  }

  async decideRemoteRequest(fromDeviceId: string, signal: SignalPayload): Promise<void> {
    this.deps.notifyActivity();
    const name = this.peerName(fromDeviceId, signal.fromName);
    if (this.busy()) {
      // One session at a time: a second request never builds over the first.
      this.respond(fromDeviceId, 'error');
      return;
    }
    if (!isRemoteEnabled(this.deps.storage)) {
      this.respond(fromDeviceId, 'disabled');
      return;
    }
    const own = this.deps.self().deviceId;
    if (own) {
      try {
        const trust = await this.deps.api.checkRemoteTrust(own, fromDeviceId);
        if (trust?.allowUnattended === true) {
          await this.acceptIncomingRemoteControl(fromDeviceId, name, trust.viewOnly === true, trust.autoEntireScreen === true);
          return;
        }
      } catch (error) {
        this.deps.logger.warn('[remote] failed to check trust:', error);
      }
    }
    const record = pinRecord(this.deps.storage);
    if (record) {
      if (this.pinAttempts.lockedFor(fromDeviceId) > 0) {
        this.deps.logger.warn('[remote] PIN attempts locked out for a peer');
        this.respond(fromDeviceId, 'declined');
        return;
      }
      const pin = typeof signal.pin === 'string' ? signal.pin : '';
      if (!pin) {
        this.respond(fromDeviceId, 'pin_required');
        return;
      }
      const matches = isAcceptablePin(pin) && (await this.deps.verifyPin(pin, record).catch(() => false));
      if (matches) {
        this.pinAttempts.succeeded(fromDeviceId);
        await this.acceptIncomingRemoteControl(fromDeviceId, name);
      } else {
        this.pinAttempts.failed(fromDeviceId);
        this.respond(fromDeviceId, 'pin_required');
      }
      return;
    }
    this.update({ approval: { peerId: fromDeviceId, peerName: name } });
  }

  /** The approval prompt's Approve. */
  approve(): Promise<void> {
    const prompt = this.view.approval;
    if (!prompt) return Promise.resolve();
    return this.acceptIncomingRemoteControl(prompt.peerId, prompt.peerName);
  }

  declineRemoteControl(peerId: string): void {
    if (this.view.approval?.peerId === peerId) this.update({ approval: null });
    this.respond(peerId, 'declined');
  }

  // ---- host session -----------------------------------------------------------------

  async acceptIncomingRemoteControl(peerId: string, peerName: string, viewOnly = false, _autoEntireScreen = false): Promise<void> {
    if (this.view.approval) this.update({ approval: null });
    if (this.busy()) {
      this.respond(peerId, 'error');
      return;
    }
    this.accepting = true;
    this.acceptingPeer = peerId;
    this.acceptCancelled = false;
    let captured: CapturedScreen | null = null;
    let pc: RemotePeerConnection | null = null;
    let session: Session | null = null;
    try {
      const screens = this.deps.screens;
      // The desktop program takes its own screen stream for every accepted session (its engine's display
      // capture has no picker and is refused natively), so automatic whole-screen capture changes nothing there.
      const picker = !screens.mobile && !this.deps.isDesktop;
      const capturing = screens.mobile ? screens.mobile() : this.deps.isDesktop ? screens.wholeScreen() : screens.display(this.remoteQuality);
      captured = await withinLimit(capturing, picker ? PICKER_LIMIT_MS : CAPTURE_LIMIT_MS, this.deps.clock, stopCapture);
      const iceServers = await this.fetchIceServers();
      if (this.acceptCancelled) throw new Error('the controller gave up');
      pc = this.deps.rtc.createConnection(remoteRtcConfig(iceServers));
      const quality = this.remoteQuality;
      const bitrate = qualityBitrates[quality];
      const stream = captured.stream;
      for (const track of stream.getTracks()) {
        track.onended = () => {
          if (session && this.session === session) this.endRemoteControl(true);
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
          this.deps.logger.warn('[remote] addTransceiver failed, falling back to addTrack');
          pc.addTrack(track, stream);
        }
      }
      preferVideoCodecs(pc, this.deps.rtc.videoCapabilities(), this.deps.logger);
      void applySenderBitrate(pc, bitrate, quality, { minBitrate: 500_000 }, this.deps.logger);

      session = this.newSession(peerId, pc, 'host', quality);
      session.captured = captured;
      session.viewOnly = viewOnly;
      this.session = session;
      this.accepting = false;
      this.acceptingPeer = null;
      this.update({ banner: peerName });
      this.installConnectionHandlers(session);
      this.startBitrateBoost(session);

      const input = pc.createDataChannel('input', { ...INPUT_INIT });
      const hostInput = new HostInput({
        now: this.deps.clock.now,
        logger: this.deps.logger,
        viewOnly,
        apply: this.deps.applyInput,
        wheelInNotches: this.deps.wheelInNotches,
        onSetBitrate: (asked) => {
          if (this.session !== session || !session) return;
          session.quality = isQuality(asked) ? asked : this.remoteQuality;
          void this.adaptEncoder(session);
        },
        describeMissingInput: () => [this.deps.isDesktop, false],
      });
      input.onmessage = (event) => {
        if (this.session === session) hostInput.handle(event.data);
      };
      session.inputChannel = input;
      const clipboardChannel = pc.createDataChannel('clipboard', { ...CLIPBOARD_INIT });
      session.clipboardChannel = clipboardChannel;
      // A view-only controller neither puts text on this clipboard nor reads it.
      if (!viewOnly) {
        session.clipboard = new ClipboardExchange(clipboardChannel, this.deps.hostClipboard, this.deps.clock, this.deps.logger, () => maxMessageBytes(pc ?? undefined));
        session.clipboard.start();
      }

      const offer = await pc.createOffer();
      const sdp = mungeSdpBitrate(offer.sdp, bitrate);
      await pc.setLocalDescription({ type: 'offer', sdp });
      if (this.session !== session) return;
      this.respond(peerId, 'accepted', { type: 'offer', sdp });
      this.limitSetup(session, CONNECT_LIMIT_MS, 'remoteConnectTimedOut');
    } catch (error) {
      this.deps.logger.error('[remote] Screen capture failed:', error);
      this.respond(peerId, 'error');
      if (!captured && !this.acceptCancelled) this.deps.toast('remoteCaptureFailed', { name: peerName });
      // A failed accept leaves nothing behind: session, capture and banner end here.
      if (session && this.session === session) this.endRemoteControl(false);
      else {
        if (captured) stopCapture(captured);
        pc?.close();
      }
    } finally {
      this.accepting = false;
      this.acceptingPeer = null;
    }
  }

  private async onAnswer(session: Session, answer: unknown): Promise<void> {
    try {
      await session.pc.setRemoteDescription(answer as SessionDescription);
      if (this.session !== session) return;
      this.flushIceQueue(session);
    } catch (error) {
      this.deps.logger.error('[remote] setRemoteDescription answer failed:', error);
      if (this.session === session) this.endRemoteControl(true);
    }
  }

  private adaptEncoder(session: Session): Promise<void> {
    return adaptEncoderOnce(session.pc, {
      isCurrent: () => this.session === session && session.role === 'host',
      quality: () => session.quality,
      setPath: (path) => {
        session.networkPath = path;
      },
      logger: this.deps.logger,
    });
  }

  private startBitrateBoost(session: Session): void {
    if (session.boostTimer !== null) this.deps.clock.clearInterval(session.boostTimer);
    let runs = 0;
    session.boostTimer = this.deps.clock.setInterval(() => {
      if (this.session !== session) return;
      void this.adaptEncoder(session);
      runs += 1;
      if (runs >= BOOST_RUNS && session.boostTimer !== null) {
        this.deps.clock.clearInterval(session.boostTimer);
        session.boostTimer = null;
      }
    }, BOOST_EVERY_MS);
  }

  // ---- controller session -------------------------------------------------------------

  async startRemoteControl(deviceId: string): Promise<void> {
    const device = this.devices().find((d) => d.id === deviceId);
    if (!device) return;
    if (this.busy()) {
      this.deps.logger.warn('[remote] a session is already running');
      return;
    }
    const token = {};
    this.startToken = token;
    const options = storedOptions(this.deps.storage, deviceId) ?? {};
    if (isQuality(options.defaultQuality)) this.remoteQuality = options.defaultQuality;
    const quality = this.remoteQuality;
    const clipboardOn = options.enableClipboard !== false;
    this.update({
      viewerDeviceName: device.name,
      status: 'connecting',
      viewerOpen: true,
      remoteStream: null,
      inputChannel: null,
      quality,
      clipboardEnabled: clipboardOn,
      viewerOptions: { autoFullscreen: options.autoFullscreen === true, enableAudio: options.enableAudio !== false },
    });

    const iceServers = await this.fetchIceServers();
    if (this.startToken !== token) return;
    this.startToken = null;
    const pc = this.deps.rtc.createConnection(remoteRtcConfig(iceServers));
    preferVideoCodecs(pc, this.deps.rtc.videoCapabilities(), this.deps.logger);
    const session = this.newSession(deviceId, pc, 'controller', quality);

    const input = pc.createDataChannel('input', { ...INPUT_INIT });
    input.onopen = () => {
      for (const delay of SET_BITRATE_REPEATS_MS) {
        const send = () => {
          if (this.session === session && input.readyState === 'open') {
            input.send(JSON.stringify({ event_type: 'set_bitrate', bitrate: qualityBitrates[session.quality], quality: session.quality }));
          }
        };
        if (delay === 0) send();
        else session.extraTimers.push(this.deps.clock.setTimeout(send, delay));
      }
    };
    input.onclose = () => {
      if (this.session !== session) return;
      this.update({ status: 'disconnected' });
      this.endRemoteControl(false);
    };
    input.onerror = (error) => this.deps.logger.error('[remote] controller: input data channel error:', error);
    session.inputChannel = input;
    const clipboardChannel = pc.createDataChannel('clipboard', { ...CLIPBOARD_INIT });
    session.clipboardChannel = clipboardChannel;
    this.session = session;
    this.update({ inputChannel: input, peerConnection: pc });
    if (clipboardOn) this.setClipboardEnabled(true);

    pc.ontrack = (event) => {
      if (this.session !== session) return;
      const stream = event.streams[0];
      if (!stream) return;
      tunePlayout(event.receiver, this.deps.logger);
      this.update({ remoteStream: stream, status: 'connected' });
      this.resetIdleTimer();
      this.logSessionStart(session);
    };
    this.installConnectionHandlers(session);
    this.send(deviceId, { type: 'remote_control_request', fromName: this.deps.self().name });
    this.limitSetup(session, REQUEST_LIMIT_MS, 'remoteNoAnswer');
  }

  /** Ends the session with a message when the step under way has not finished within `ms`. */
  private limitSetup(session: Session, ms: number, toast: RemoteToast): void {
    this.clearSetupLimit(session);
    session.setupTimer = this.deps.clock.setTimeout(() => {
      session.setupTimer = null;
      if (this.session !== session) return;
      this.deps.logger.warn('[remote] session set-up timed out:', toast);
      this.deps.toast(toast, { name: this.peerName(session.peerId, '') });
      this.endRemoteControl(true);
    }, ms);
  }

  private clearSetupLimit(session: Session): void {
    if (session.setupTimer !== null) this.deps.clock.clearTimeout(session.setupTimer);
    session.setupTimer = null;
  }

  private logSessionStart(session: Session): void {
    const own = this.deps.self().deviceId;
    if (session.logStarted || !own) return;
    session.logStarted = true;
    this.deps.api.startRemoteSession(own, session.peerId).then(
      (reply) => {
        if (this.session === session && reply && reply.sessionId !== undefined) session.sessionId = reply.sessionId;
      },
      (error: unknown) => this.deps.logger.warn('[remote] failed to log session start:', error),
    );
  }

  private async onResponse(session: Session, signal: SignalPayload): Promise<void> {
    const status = signal.status;
    this.clearSetupLimit(session);
    if (status === 'accepted' && signal.offer) {
      this.limitSetup(session, CONNECT_LIMIT_MS, 'remoteConnectTimedOut');
      try {
        await session.pc.setRemoteDescription(signal.offer as SessionDescription);
        if (this.session !== session) return;
        preferVideoCodecs(session.pc, this.deps.rtc.videoCapabilities(), this.deps.logger);
        this.flushIceQueue(session);
        const answer = await session.pc.createAnswer();
        const sdp = mungeSdpBitrate(answer.sdp, qualityBitrates[session.quality ?? this.remoteQuality]);
        await session.pc.setLocalDescription({ type: 'answer', sdp });
        if (this.session !== session) return;
        this.send(session.peerId, { type: 'remote_control_answer', answer: { type: 'answer', sdp } });
      } catch (error) {
        this.deps.logger.error('[remote] setRemoteDescription offer failed:', error);
        if (this.session === session) this.update({ status: 'disconnected' });
      }
      return;
    }
    if (status === 'pin_required') {
      this.update({ pinPrompt: { peerId: session.peerId, peerName: this.peerName(session.peerId, '') }, status: 'connecting' });
      return;
    }
    const toast: RemoteToast = status === 'disabled' ? 'remoteDisabled' : status === 'declined' ? 'remoteDeclined' : 'remoteError';
    this.deps.toast(toast);
    this.endRemoteControl(true);
  }

  /** The PIN prompt's Connect (or Enter): the request again, with the PIN. */
  submitRemotePin(typed: string): void {
    const prompt = this.view.pinPrompt;
    if (!prompt) return;
    const pin = typed.replace(/\D+/g, '').slice(0, 6);
    if (!isAcceptablePin(pin)) return;
    this.update({ status: 'connecting', pinPrompt: null });
    this.send(prompt.peerId, { type: 'remote_control_request', fromName: this.deps.self().name, pin });
    if (this.session?.peerId === prompt.peerId) this.limitSetup(this.session, REQUEST_LIMIT_MS, 'remoteNoAnswer');
  }

  cancelRemotePin(): void {
    this.update({ pinPrompt: null });
    this.endRemoteControl(false);
  }

  changeRemoteQuality(quality: Quality): void {
    this.remoteQuality = quality;
    this.update({ quality });
    const session = this.session;
    if (!session) return;
    session.quality = quality;
    const input = session.inputChannel;
    if (session.role === 'controller' && input?.readyState === 'open') {
      input.send(JSON.stringify({ event_type: 'set_bitrate', bitrate: qualityBitrates[quality], quality }));
    }
  }

  /** The viewer's clipboard toggle: starts or stops the exchange itself, not only its mark. */
  setClipboardEnabled(enabled: boolean): void {
    this.update({ clipboardEnabled: enabled });
    const session = this.session;
    if (!session || session.role !== 'controller' || !session.clipboardChannel) return;
    if (enabled) {
      if (!session.clipboard) session.clipboard = new ClipboardExchange(session.clipboardChannel, this.deps.pageClipboard, this.deps.clock, this.deps.logger, () => maxMessageBytes(session.pc));
      session.clipboard.start();
    } else {
      session.clipboard?.stop();
    }
  }

  /** Sends one input message from the viewer; answers whether it left. */
  sendInput(message: RemoteInputRecord): boolean {
    const session = this.session;
    const channel = session?.inputChannel;
    if (!session || session.role !== 'controller' || channel?.readyState !== 'open') return false;
    try {
      channel.send(JSON.stringify(message));
    } catch {
      return false;
    }
    this.resetIdleTimer();
    return true;
  }

  /** The idle limit counts from the last input the controller sent (or from the picture's arrival). */
  private resetIdleTimer(): void {
    const session = this.session;
    if (!session || session.role !== 'controller') return;
    if (session.idleTimer !== null) this.deps.clock.clearTimeout(session.idleTimer);
    session.idleTimer = this.deps.clock.setTimeout(() => {
      if (this.session !== session) return;
      this.deps.logger.warn('[remote] session idle for 30 min — auto-disconnecting');
      this.endRemoteControl(true);
    }, IDLE_LIMIT_MS);
  }

  // ---- both sides -----------------------------------------------------------------------

  private newSession(peerId: string, pc: RemotePeerConnection, role: Role, quality: Quality): Session {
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

  private async fetchIceServers(): Promise<unknown[]> {
    try {
      const config = await this.deps.api.getIceConfig();
      if (config && Array.isArray(config.iceServers)) return config.iceServers;
    } catch (error) {
      this.deps.logger.warn('[remote] ICE configuration unavailable:', error);
    }
    return this.deps.fallbackIceServers;
  }

  private installConnectionHandlers(session: Session): void {
    const { pc } = session;
    pc.onicecandidate = (event) => {
      const candidate = event.candidate;
      if (!candidate || !candidate.candidate) return;
      if (this.session !== session) return;
      this.send(session.peerId, { type: 'remote_control_candidate', candidate: candidate.toJSON ? candidate.toJSON() : candidate });
    };
    pc.onconnectionstatechange = () => this.onConnectionState(session);
  }

  /** The connection watch: recover within the grace time, else end without a signal. */
  private onConnectionState(session: Session): void {
    if (this.session !== session) return;
    const state = session.pc.connectionState;
    this.deps.logger.info('[remote] connection', session.role, state);
    if (state === 'connected') {
      session.everConnected = true;
      this.clearSetupLimit(session);
      if (session.graceTimer !== null) this.deps.clock.clearTimeout(session.graceTimer);
      session.graceTimer = null;
      if (session.role === 'host') void this.adaptEncoder(session);
    } else if (state === 'closed' || state === 'failed') {
      // Never silent: a session that never connected says so with the peer's name; a lost one, that it ended.
      if (session.everConnected) this.deps.toast('remoteDisconnected');
      else this.deps.toast('remoteConnectFailed', { name: this.peerName(session.peerId, '') });
      this.endRemoteControl(false);
    } else if (state === 'disconnected' && session.graceTimer === null) {
      session.graceTimer = this.deps.clock.setTimeout(() => {
        session.graceTimer = null;
        const now = session.pc.connectionState;
        if (this.session === session && (now === 'disconnected' || now === 'failed')) {
          this.deps.logger.warn('[remote] ICE disconnected grace elapsed — closing');
          this.deps.toast('remoteDisconnected');
          this.endRemoteControl(false);
        }
      }, GRACE_MS);
    }
  }

  private onCandidate(session: Session, candidate: unknown): void {
    if (!session.pc.remoteDescription) {
      session.iceQueue.push(candidate);
      return;
    }
    if (!candidate) return;
    session.pc.addIceCandidate(candidate).catch((error: unknown) => this.deps.logger.error('[remote] addIceCandidate failed:', error));
  }

  private flushIceQueue(session: Session): void {
    const queued = session.iceQueue.splice(0);
    for (const candidate of queued) {
      if (!candidate) continue;
      session.pc.addIceCandidate(candidate).catch((error: unknown) => this.deps.logger.error('[remote] delayed addIceCandidate failed:', error));
    }
  }

  /** Every end of a session comes here. */
  endRemoteControl(notify = true): void {
    this.startToken = null;
    const session = this.session;
    if (session) {
      this.session = null;
      if (session.captured) stopCapture(session.captured);
      session.clipboard?.stop();
      const clock = this.deps.clock;
      if (session.boostTimer !== null) clock.clearInterval(session.boostTimer);
      if (session.graceTimer !== null) clock.clearTimeout(session.graceTimer);
      this.clearSetupLimit(session);
      if (session.idleTimer !== null) clock.clearTimeout(session.idleTimer);
      for (const timer of session.extraTimers) clock.clearTimeout(timer);
      if (session.sessionId !== null) {
        this.deps.api
          .endRemoteSession(session.sessionId, { status: 'ended' })
          .catch((error: unknown) => this.deps.logger.warn('[remote] failed to log session end:', error));
      }
      try {
        session.pc.close();
      } catch (error) {
        this.deps.logger.warn('[remote] closing the connection failed:', error);
      }
      if (notify) this.send(session.peerId, { type: 'remote_control_disconnect' });
    }
    this.accepting = false;
    this.update({ viewerOpen: false, remoteStream: null, inputChannel: null, peerConnection: null, banner: null });
  }
}

/** The capture, or a failure once `ms` have passed; a capture that arrives later is stopped at once. */
function withinLimit(capturing: Promise<CapturedScreen>, ms: number, clock: Clock, stop: (late: CapturedScreen) => void): Promise<CapturedScreen> {
  return new Promise((resolve, reject) => {
    let timedOut = false;
    const timer = clock.setTimeout(() => {
      timedOut = true;
      reject(new Error(`screen capture did not start within ${ms} ms`));
    }, ms);
    capturing.then(
      (captured) => {
        if (timedOut) return stop(captured);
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

function stopCapture(captured: CapturedScreen): void {
  for (const track of captured.stream.getTracks()) {
    track.onended = null;
    track.stop();
  }
  captured.stop();
}
