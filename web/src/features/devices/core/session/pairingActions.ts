// The pairing actions of the screens: pair by code or again, answer a request,
// hide one, remove a device. Each reloads the pairings and says how it went.
import { ApiError } from '../../../../services/server';
import type { PairRequest } from '../../../../shared/session/sessionState';
import { normalizePairCode } from '../records';
import type { SessionContext } from './sessionContext';
import { errorText } from './sessionDeps';

export class PairingActions {
  constructor(private readonly ctx: SessionContext) {}

  /** Sends a pairing request to a typed code; failures reject for the dialog to show. */
  async pairByCode(code: string): Promise<void> {
    const { deps } = this.ctx;
    const target = normalizePairCode(code);
    if (!target) throw new ApiError('server', 400, deps.text('toastEnterValidCode'), deps.lang());
    await deps.api.requestPairing(this.ctx.ownId(), target);
    void this.ctx.loadPairings();
    this.ctx.toast('toastPairRequestSent');
  }

  async pairAgain(deviceId: string): Promise<void> {
    if (!this.ctx.store.device(deviceId)) return;
    try {
      await this.ctx.deps.api.requestPairing(this.ctx.ownId(), deviceId);
      void this.ctx.loadPairings();
      this.ctx.toast('toastPairRequestSent');
    } catch (error) {
      this.ctx.deps.notices.showToast(errorText(error));
    }
  }

  async approve(request: PairRequest): Promise<void> {
    this.hide(request);
    try {
      await this.ctx.deps.api.acceptPairing(request.pairingId);
      void this.ctx.loadPairings();
      this.ctx.toast('toastPairAccepted');
    } catch {
      this.ctx.toast('toastPairApproveError');
    }
  }

  async deny(request: PairRequest): Promise<void> {
    this.hide(request);
    try {
      await this.ctx.deps.api.declinePairing(request.pairingId);
      void this.ctx.loadPairings();
    } catch {
      this.ctx.toast('toastPairDenyError');
    }
  }

  /** Hides a request from the notices without answering it. */
  hide(request: PairRequest): void {
    const hidden = new Set(this.ctx.store.state.hiddenRequestIds);
    hidden.add(request.id);
    this.ctx.store.set({ hiddenRequestIds: hidden });
  }

  async removeDevice(deviceId: string): Promise<void> {
    const device = this.ctx.store.device(deviceId);
    if (!device) return;
    try {
      await this.ctx.deps.api.unpair(device.pairingId, this.ctx.ownId());
      this.ctx.pairingEnded(device.id, device.pairingId);
      void this.ctx.loadPairings();
      this.ctx.toast('toastDeviceRemoved');
    } catch (error) {
      this.ctx.deps.notices.showToast(errorText(error));
    }
  }
}
