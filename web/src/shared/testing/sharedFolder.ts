import type { SharedFolder } from '../session/sessionState';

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
