// The controlled side's decision on a request: refused while busy or switched
// off, accepted for a trusted controller or the right PIN, else the user is asked.
import type { SignalPayload } from '../../../../services/signaling';
import { isAcceptablePin } from '../pinRules';
import { isRemoteEnabled, pinRecord } from '../settingsStore';
import { acceptIncomingRemoteControl } from './hostAccept';
import { busy, peerName, respond, type RemoteContext } from './remoteContext';

export async function decideRemoteRequest(ctx: RemoteContext, fromDeviceId: string, signal: SignalPayload): Promise<void> {
  const { deps } = ctx;
  // Before the request brings the window forward; a running session's hidden window is not how the user left it.
  if (!busy(ctx)) deps.hostWindow?.remember();
  deps.notifyActivity();
  const name = peerName(ctx, fromDeviceId, signal.fromName);
  if (busy(ctx)) {
    // One session at a time: a second request never builds over the first.
    respond(ctx, fromDeviceId, 'error');
    return;
  }
  if (!isRemoteEnabled(deps.storage)) {
    respond(ctx, fromDeviceId, 'disabled');
    return;
  }
  const own = deps.self().deviceId;
  if (own) {
    try {
      const trust = await deps.api.checkRemoteTrust(own, fromDeviceId);
      if (trust?.allowUnattended === true) {
        await acceptIncomingRemoteControl(ctx, fromDeviceId, name, trust.viewOnly === true);
        return;
      }
    } catch (error) {
      deps.logger.warn('[remote] failed to check trust:', error);
    }
  }
  const record = pinRecord(deps.storage);
  if (record) {
    if (ctx.pinAttempts.lockedFor(fromDeviceId) > 0) {
      deps.logger.warn('[remote] PIN attempts locked out for a peer');
      respond(ctx, fromDeviceId, 'declined');
      return;
    }
    const pin = typeof signal.pin === 'string' ? signal.pin : '';
    if (!pin) {
      respond(ctx, fromDeviceId, 'pin_required');
      return;
    }
    const matches = isAcceptablePin(pin) && (await deps.verifyPin(pin, record).catch(() => false));
    if (matches) {
      ctx.pinAttempts.succeeded(fromDeviceId);
      await acceptIncomingRemoteControl(ctx, fromDeviceId, name);
    } else {
      ctx.pinAttempts.failed(fromDeviceId);
      respond(ctx, fromDeviceId, 'pin_required');
    }
    return;
  }
  ctx.view.update({ approval: { peerId: fromDeviceId, peerName: name } });
}

/** The approval prompt's Approve. */
export function approve(ctx: RemoteContext): Promise<void> {
  const prompt = ctx.view.state.approval;
  if (!prompt) return Promise.resolve();
  return acceptIncomingRemoteControl(ctx, prompt.peerId, prompt.peerName);
}

export function declineRemoteControl(ctx: RemoteContext, peerId: string): void {
  if (ctx.view.state.approval?.peerId === peerId) ctx.view.update({ approval: null });
  respond(ctx, peerId, 'declined');
}
