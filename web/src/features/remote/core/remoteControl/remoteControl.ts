// One remote-control session at a time, as controller or as the controlled
// host: the class the page holds, routing the signals and the views' actions to
// the parts that carry them out.
import type { RemoteInputRecord } from '../../../../platform/hostBridge';
import type { SignalPayload } from '../../../../services/signaling';
import type { NetworkPath } from '../bitrate';
import { PinAttempts } from '../pinRules';
import type { Quality } from '../quality';
import { forgetRemoteOptions } from '../settingsStore';
import { changeRemoteQuality, sendInput, setClipboardEnabled } from './channels';
import { onCandidate } from './connection';
import { cancelRemotePin, onResponse, startRemoteControl, submitRemotePin } from './controller';
import { acceptIncomingRemoteControl, onAnswer } from './hostAccept';
import { approve, decideRemoteRequest, declineRemoteControl } from './hostDecision';
import type { RemoteContext } from './remoteContext';
import { endRemoteControl } from './teardown';
import type { KnownDevice, RemoteControlDeps, RemoteViewState, Role } from './types';
import { ViewStore } from './viewStore';

export class RemoteControl {
  private readonly ctx: RemoteContext;
  private knownDevices: readonly KnownDevice[] = [];

  constructor(deps: RemoteControlDeps) {
    this.ctx = {
      deps,
      view: new ViewStore(),
      pinAttempts: new PinAttempts(deps.clock.now),
      session: null,
      startToken: null,
      accepting: false,
      acceptingPeer: null,
      acceptCancelled: false,
      remoteQuality: 'medium',
      devices: () => (deps.devices ? deps.devices() : this.knownDevices),
      end: (notify) => endRemoteControl(this.ctx, notify),
      setClipboardEnabled: (enabled) => setClipboardEnabled(this.ctx, enabled),
    };
  }

  /** The device list of the moment, as the page's device session reports it. */
  setKnownDevices(devices: readonly KnownDevice[]): void {
    this.knownDevices = devices;
  }

  // ---- what the views read ------------------------------------------------

  get state(): RemoteViewState {
    return this.ctx.view.state;
  }

  subscribe(listener: () => void): () => void {
    return this.ctx.view.subscribe(listener);
  }

  /** The running session's role and peer, for tests and the page. */
  get current(): { role: Role; peerId: string; viewOnly: boolean; quality: Quality; networkPath: NetworkPath | null } | null {
    const s = this.ctx.session;
    return s ? { role: s.role, peerId: s.peerId, viewOnly: s.viewOnly, quality: s.quality, networkPath: s.networkPath } : null;
  }

  // ---- signals ----------------------------------------------------------------

  /** The four set-up signals of remote control. */
  handleSignal(fromDeviceId: string, signal: SignalPayload): void {
    const session = this.ctx.session;
    switch (signal.type) {
      case 'remote_control_request':
        void this.decideRemoteRequest(fromDeviceId, signal);
        return;
      case 'remote_control_response':
        if (session?.peerId === fromDeviceId && session.role === 'controller') void onResponse(this.ctx, session, signal);
        return;
      case 'remote_control_answer':
        if (session?.peerId === fromDeviceId && session.role === 'host') void onAnswer(this.ctx, session, signal.answer);
        return;
      case 'remote_control_candidate':
        if (session?.peerId === fromDeviceId) onCandidate(this.ctx, session, signal.candidate);
        return;
      default:
        return;
    }
  }

  /** The peer ended the session or gave up its request. */
  handleDisconnect(fromDeviceId: string): void {
    const ctx = this.ctx;
    // A prompt for a request its sender has given up on is closed.
    if (ctx.view.state.approval?.peerId === fromDeviceId) ctx.view.update({ approval: null });
    if (ctx.acceptingPeer === fromDeviceId) ctx.acceptCancelled = true;
    if (ctx.session && ctx.session.peerId !== fromDeviceId) return;
    if (ctx.session) this.endRemoteControl(false);
    ctx.deps.toast('remoteDisconnected');
  }

  /**
   * The pairing with a device ended: nothing it allowed stays. A session with
   * it, being set up or running, ends on both sides (the peer is told, and its
   * own pairing end ends it there too); a prompt for it closes; the options
   * kept for it go, so a new pairing starts from nothing.
   */
  pairingEnded(peerId: string): void {
    const ctx = this.ctx;
    const { approval, pinPrompt } = ctx.view.state;
    if (approval?.peerId === peerId) ctx.view.update({ approval: null });
    if (pinPrompt?.peerId === peerId) ctx.view.update({ pinPrompt: null });
    if (ctx.acceptingPeer === peerId) ctx.acceptCancelled = true;
    if (ctx.session?.peerId === peerId || ctx.startToken?.peerId === peerId) this.endRemoteControl(true);
    forgetRemoteOptions(ctx.deps.storage, peerId);
  }

  // ---- the controlled side -------------------------------------------------------

  decideRemoteRequest(fromDeviceId: string, signal: SignalPayload): Promise<void> {
    return decideRemoteRequest(this.ctx, fromDeviceId, signal);
  }

  /** The approval prompt's Approve. */
  approve(): Promise<void> {
    return approve(this.ctx);
  }

  declineRemoteControl(peerId: string): void {
    declineRemoteControl(this.ctx, peerId);
  }

  acceptIncomingRemoteControl(peerId: string, peerName: string, viewOnly = false, _autoEntireScreen = false): Promise<void> {
    return acceptIncomingRemoteControl(this.ctx, peerId, peerName, viewOnly);
  }

  // ---- the controller ---------------------------------------------------------------

  startRemoteControl(deviceId: string): Promise<void> {
    return startRemoteControl(this.ctx, deviceId);
  }

  /** The PIN prompt's Connect (or Enter): the request again, with the PIN. */
  submitRemotePin(typed: string): void {
    submitRemotePin(this.ctx, typed);
  }

  cancelRemotePin(): void {
    cancelRemotePin(this.ctx);
  }

  changeRemoteQuality(quality: Quality): void {
    changeRemoteQuality(this.ctx, quality);
  }

  /** The viewer's clipboard toggle: starts or stops the exchange itself, not only its mark. */
  setClipboardEnabled(enabled: boolean): void {
    setClipboardEnabled(this.ctx, enabled);
  }

  /** Sends one input message from the viewer; answers whether it left. */
  sendInput(message: RemoteInputRecord): boolean {
    return sendInput(this.ctx, message);
  }

  /** Every end of a session comes here. */
  endRemoteControl(notify = true): void {
    endRemoteControl(this.ctx, notify);
  }
}
