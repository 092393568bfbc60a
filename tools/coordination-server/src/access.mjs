// Who may touch what: every device id a caller names is checked against the
// caller's account before anything is read or changed.
import { forbidden, notFound } from './errors.mjs';
import { recordId } from './fields.mjs';

/** The caller's own device, or 403. */
export async function ownDevice(store, user, deviceId) {
  const device = typeof deviceId === 'string' ? await store.devices.get(deviceId) : undefined;
  if (!device || device.userId !== user.id) throw forbidden('Device does not belong to this account');
  return device;
}

export async function ownsDevice(store, user, deviceId) {
  return (await store.devices.get(deviceId))?.userId === user.id;
}

export async function pairingById(store, id) {
  const key = recordId(id);
  const pairing = key === undefined ? undefined : await store.pairings.get(key);
  if (!pairing) throw notFound('Pairing not found');
  return pairing;
}

/** The end of the pairing that `deviceId` is, checked against the account. */
export async function endOf(store, user, pairing, deviceId) {
  await ownDevice(store, user, deviceId);
  if (pairing.from !== deviceId && pairing.to !== deviceId) throw forbidden('Device is not part of this pairing');
  return deviceId;
}

export const otherEnd = (pairing, me) => (pairing.from === me ? pairing.to : pairing.from);
