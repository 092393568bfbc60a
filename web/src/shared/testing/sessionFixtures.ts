import type { PairedDevice, SharedFolder } from '../session/sessionState';

/** A folder shared with a paired device, accepted and empty unless `over` says otherwise. */
export const sharedFolder = (id: number, over: Partial<SharedFolder> = {}): SharedFolder => ({
  id,
  label: `F${id}`,
  status: 'accepted',
  proposerDevice: '',
  amProposer: false,
  createdAt: '',
  acceptedAt: null,
  peerHasLocal: true,
  myLocal: null,
  files: [],
  ...over,
});

/** An accepted, online pairing with a Linux device, holding `folders`. */
export const pairedDevice = (folders: SharedFolder[], over: Partial<PairedDevice> = {}): PairedDevice => ({
  id: 'D',
  name: 'D',
  platform: 'linux',
  online: true,
  lastSync: '',
  pairingId: 1,
  myDevice: 'ME',
  status: 'accepted',
  requestedByMe: false,
  folders,
  ...over,
});
