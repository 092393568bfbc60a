// Pairings between two devices: request (by code), accept, decline, unpair, and the records the page lists.
import { endOf, otherEnd, ownDevice, ownsDevice, pairingById } from './access.mjs';
import { AttemptLimits } from './attempts.mjs';
import { badRequest, conflict, forbidden, notFound } from './errors.mjs';
import { now, text } from './fields.mjs';
import { folderRecord } from './folders.mjs';

/** `limits.pairingCode` bounds typed codes that name no device, per account and per address. */
export class Pairings {
  constructor(store, live, { limits, clock }) {
    this.store = store;
    this.live = live;
    this.pairingCodeLimits = new AttemptLimits(limits.pairingCode, clock);
  }

  /** True when the two devices share an accepted pairing. */
  async arePaired(a, b) {
    return (await this.store.pairings.between(a, b))?.status === 'accepted';
  }

  /** Devices that share an accepted pairing with this one. */
  async acceptedPeers(deviceId) {
    return (await this.store.pairings.involving(deviceId))
      .filter((p) => p.status === 'accepted')
      .map((p) => otherEnd(p, deviceId));
  }

  /** Only accepted pairs hear of each other: an ask, a refusal or an unpairing gives no news. */
  async notifyPeers(deviceId, event, payload) {
    for (const peer of await this.acceptedPeers(deviceId)) this.live.emitTo(peer, event, payload);
  }

  /**
   * What a pairing gave ends with it: its folder agreements and proposals (nothing on
   * disk is touched), remote-control trust either way, and open remote sessions.
   */
  async endGrants({ id, from, to }) {
    await this.store.folders.removeOfPairing(id);
    await this.store.trust.removeBetween(from, to);
    await this.store.sessions.endBetween(from, to, now());
  }

  async pairingRecord(pairing, viewer) {
    const peerId = otherEnd(pairing, viewer);
    const peer = await this.store.devices.get(peerId);
    const folders = (await this.store.folders.ofPairing(pairing.id)).map((f) => folderRecord(f, viewer, peerId));
    return {
      pairingId: pairing.id,
      status: pairing.status,
      requestedByMe: pairing.from === viewer,
      myDevice: viewer,
      createdAt: pairing.createdAt,
      peer: { id: peerId, name: peer?.name ?? '', platform: peer?.platform ?? 'windows', online: pairing.status === 'accepted' && this.live.isOnline(peerId) },
      folders,
    };
  }

  async listPairings(user, deviceId) {
    const viewers = deviceId !== undefined && deviceId !== null
      ? [(await ownDevice(this.store, user, deviceId)).id]
      : (await this.store.devices.ofUser(user.id)).map((d) => d.id);
    const pairings = [];
    for (const viewer of viewers) {
      for (const p of await this.store.pairings.involving(viewer)) {
        if (p.status !== 'declined') pairings.push(await this.pairingRecord(p, viewer));
      }
    }
    return { pairings };
  }

  async requestPairing(user, body, address = '') {
    const from = (await ownDevice(this.store, user, body.fromDeviceId)).id;
    const to = text(body.toDeviceId);
    // A typed code that names no device counts as a guess: many of them stop the account and the address.
    const takeBack = this.pairingCodeLimits.begin(user.id, address);
    if (!(await this.store.devices.get(to))) throw notFound('Device not found');
    takeBack();
    if (to === from) throw badRequest('A device cannot pair with itself');
    let pairing = await this.store.pairings.between(from, to);
    if (pairing?.status === 'accepted') throw conflict('Devices are already paired');
    if (pairing?.status === 'pending' && pairing.to === from) {
      // Both sides asked: that is an agreement.
      return this.acceptPairingRecord(pairing);
    }
    if (pairing?.status === 'pending') return { pairingId: pairing.id, status: 'pending' };
    if (pairing) {
      Object.assign(pairing, { from, to, status: 'pending', createdAt: now() });
      await this.store.pairings.put(pairing);
    } else {
      pairing = await this.store.pairings.add({ from, to, status: 'pending', createdAt: now() });
    }
    const sender = await this.store.devices.get(from);
    this.live.emitTo(to, 'pair_request', { pairingId: pairing.id, fromDeviceId: from, fromName: sender.name });
    return { pairingId: pairing.id, status: 'pending' };
  }

  async acceptPairingRecord(pairing) {
    pairing.status = 'accepted';
    await this.store.pairings.put(pairing);
    this.live.emitTo(pairing.from, 'pair_accepted', { pairingId: pairing.id, deviceId: pairing.to });
    for (const [a, b] of [[pairing.from, pairing.to], [pairing.to, pairing.from]]) {
      this.live.emitTo(a, 'presence', { deviceId: b, online: this.live.isOnline(b) });
    }
    return { pairingId: pairing.id, status: 'accepted' };
  }

  async acceptPairing(user, pairingId) {
    const pairing = await pairingById(this.store, pairingId);
    if (!(await ownsDevice(this.store, user, pairing.to))) throw forbidden('Only the requested device can accept');
    if (pairing.status !== 'pending') throw conflict('Pairing is not pending');
    return this.acceptPairingRecord(pairing);
  }

  async declinePairing(user, pairingId) {
    const pairing = await pairingById(this.store, pairingId);
    if (!(await ownsDevice(this.store, user, pairing.to))) throw forbidden('Only the requested device can decline');
    if (pairing.status !== 'pending') throw conflict('Pairing is not pending');
    pairing.status = 'declined';
    await this.store.pairings.put(pairing);
    return {};
  }

  async unpair(user, pairingId, deviceId) {
    const pairing = await pairingById(this.store, pairingId);
    const me = await endOf(this.store, user, pairing, deviceId);
    const other = otherEnd(pairing, me);
    const wasAccepted = pairing.status === 'accepted';
    // Grants go first: an interruption leaves a pairing without them, never them without it.
    await this.endGrants(pairing);
    pairing.status = 'unpaired';
    await this.store.pairings.put(pairing);
    this.live.emitTo(other, 'revoke', { pairingId: pairing.id, deviceId: me });
    if (wasAccepted) {
      this.live.emitTo(other, 'presence', { deviceId: me, online: false });
      this.live.emitTo(me, 'presence', { deviceId: other, online: false });
    }
    return {};
  }
}
