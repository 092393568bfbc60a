// Where each of the account's devices stands with this one.
import type { PairingRecord } from '../../../services/server';

export type KnownStatus = 'paired' | 'pending';

/** "paired" for an accepted pairing, "pending" for any other; the last pairing naming a device decides. */
export function knownStatuses(pairings: readonly PairingRecord[]): Map<string, KnownStatus> {
  const map = new Map<string, KnownStatus>();
  for (const p of pairings) if (p.peer?.id) map.set(p.peer.id, p.status === 'accepted' ? 'paired' : 'pending');
  return map;
}
