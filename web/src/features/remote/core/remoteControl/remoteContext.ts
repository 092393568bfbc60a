// What the session's parts share: the dependencies, the view, the one running
// session and the set-up flags, plus the few questions every part asks.
import type { SignalPayload } from '../../../../services/signaling';
import type { PinAttempts } from '../pinRules';
import type { Quality } from '../quality';
import type { SessionDescription } from '../rtcTypes';
import type { Session } from './session';
import type { KnownDevice, RemoteControlDeps } from './types';
import type { ViewStore } from './viewStore';

export interface RemoteContext {
  readonly deps: RemoteControlDeps;
  readonly view: ViewStore;
  readonly pinAttempts: PinAttempts;
  /** One session at a time, as controller or as the controlled host. */
  session: Session | null;
  /** Set while a controller session is being set up, before its record exists. */
  startToken: { peerId: string } | null;
  /** Set while a host session is being built. */
  accepting: boolean;
  /** The peer of the host session being built, and whether it gave up meanwhile. */
  acceptingPeer: string | null;
  acceptCancelled: boolean;
  remoteQuality: Quality;
  devices(): readonly KnownDevice[];
  /** Every end of a session; the teardown part. */
  end(notify: boolean): void;
  /** The viewer's clipboard toggle, also used when the controller's session opens. */
  setClipboardEnabled(enabled: boolean): void;
}

export function sendSignal(ctx: RemoteContext, peerId: string, payload: SignalPayload): void {
  try {
    ctx.deps.sendSignal(peerId, payload);
  } catch (error) {
    ctx.deps.logger.warn('[remote] sending a signal failed:', error);
  }
}

export function respond(ctx: RemoteContext, peerId: string, status: string, offer?: SessionDescription): void {
  sendSignal(ctx, peerId, offer ? { type: 'remote_control_response', status, offer } : { type: 'remote_control_response', status });
}

export function busy(ctx: RemoteContext): boolean {
  return ctx.session !== null || ctx.accepting || ctx.startToken !== null;
}

export function peerName(ctx: RemoteContext, peerId: string, fallback: unknown): string {
  // This device's own name for the peer, not the name the requester chose for itself.
  const known = ctx.devices().find((d) => d.id === peerId)?.name;
  if (known) return known;
  return typeof fallback === 'string' && fallback ? fallback : ctx.deps.appName;
}
