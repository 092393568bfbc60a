// What ends on this device with a pairing: the folders agreed with the peer
// stop syncing (nothing on disk is touched), the link to it closes, and the page
// drops what else it keeps for that peer. A pairing ends when the server says so
// (this device's unpair answered, the peer's revoke) or when a reply of the
// server no longer lists it as accepted.
import type { PairedDevice } from '../../../../shared/session/sessionState';
import type { SessionContext } from './sessionContext';

export class PairingEnds {
  /** The peers of accepted pairings in the last reply applied; kept across sign-outs, which end no pairing. */
  private accepted = new Set<string>();

  constructor(private readonly ctx: SessionContext) {}

  /** A reply's device list was applied: accepted peers it no longer lists as accepted have ended. */
  listed(devices: readonly PairedDevice[]): void {
    const now = new Set(devices.filter((d) => d.status === 'accepted' && d.id).map((d) => d.id));
    const gone = [...this.accepted].filter((id) => !now.has(id));
    this.accepted = now;
    for (const id of gone) this.end(id);
  }

  /** The server said this pairing ended: the card turns unpaired at once, without its folders. */
  ended(deviceId: string, pairingId: string | number): void {
    const { store } = this.ctx;
    const device = store.device(deviceId);
    if (!device || device.status !== 'accepted' || String(device.pairingId) !== String(pairingId)) return;
    store.updateDevice(deviceId, (d) => ({ ...d, status: 'unpaired', online: false, folders: [] }));
    this.accepted.delete(deviceId);
    this.end(deviceId);
  }

  private end(deviceId: string): void {
    const { deps } = this.ctx;
    this.ctx.log.log('[nuvok] a pairing ended; its folders stop syncing here', deviceId.slice(0, 7));
    if (!this.ctx.headless()) {
      deps.engine.setDeviceFolders(deviceId, []);
      deps.engine.disconnectPeer(deviceId);
    }
    deps.onPairingEnded?.(deviceId);
  }
}
