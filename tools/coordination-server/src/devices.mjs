// Devices of an account: registration under the key they are named after, renames, removal.
import { otherEnd, ownDevice } from './access.mjs';
import { deviceIdOf, isPublicKeyHex } from './deviceIds.mjs';
import { badRequest, conflict } from './errors.mjs';
import { MAX_NAME, now, text } from './fields.mjs';

/** `live` is the real-time side: emitTo(deviceId, event, payload), isOnline(deviceId), dropDevice(deviceId). */
export class Devices {
  constructor(store, live, pairings) {
    this.store = store;
    this.live = live;
    this.pairings = pairings;
  }

  ownDevice(user, deviceId) {
    return ownDevice(this.store, user, deviceId);
  }

  async registerDevice(user, body) {
    const publicKey = text(body.publicKey).toLowerCase();
    if (!isPublicKeyHex(publicKey)) throw badRequest('publicKey must be 64 hexadecimal digits');
    if (text(body.deviceId) !== deviceIdOf(publicKey)) throw badRequest('deviceId does not match publicKey');
    const name = text(body.name).trim().slice(0, MAX_NAME);
    if (!name) throw badRequest('name is required');
    const nameIsDefault = body.nameIsDefault === true;
    const platform = text(body.platform).slice(0, 32) || 'windows';
    const existing = await this.store.devices.get(body.deviceId);
    if (existing && existing.userId !== user.id) throw conflict('Device is registered to another account');
    if (!existing) {
      const device = { id: body.deviceId, userId: user.id, publicKey, name, platform, nameIsDefault, createdAt: now() };
      await this.store.devices.put(device);
      return { deviceId: device.id, name: device.name };
    }
    existing.platform = platform;
    // A device that comes back with a default name keeps the name it was given earlier.
    const renamed = !(nameIsDefault && !existing.nameIsDefault) && existing.name !== name;
    if (renamed) {
      existing.name = name;
      existing.nameIsDefault = nameIsDefault;
    }
    await this.store.devices.put(existing);
    if (renamed) await this.pairings.notifyPeers(existing.id, 'device_renamed', { deviceId: existing.id, name });
    return { deviceId: existing.id, name: existing.name };
  }

  async renameDevice(deviceId, rawName) {
    const device = await this.store.devices.get(deviceId);
    const name = text(rawName).trim().slice(0, MAX_NAME);
    if (!device || !name) return;
    device.name = name;
    device.nameIsDefault = false;
    await this.store.devices.put(device);
    await this.pairings.notifyPeers(deviceId, 'device_renamed', { deviceId, name });
  }

  async listDevices(user) {
    const devices = (await this.store.devices.ofUser(user.id))
      .map((d) => ({ id: d.id, name: d.name, platform: d.platform, online: this.live.isOnline(d.id), createdAt: d.createdAt }));
    return { devices };
  }

  async deleteDevice(user, deviceId) {
    await this.ownDevice(user, deviceId);
    for (const pairing of await this.store.pairings.involving(deviceId)) {
      await this.pairings.endGrants(pairing);
      await this.store.pairings.remove(pairing.id);
      this.live.emitTo(otherEnd(pairing, deviceId), 'revoke', { pairingId: pairing.id, deviceId });
    }
    await this.store.trust.removeFor(deviceId);
    await this.store.devices.remove(deviceId);
    this.live.dropDevice(deviceId);
    return {};
  }
}
