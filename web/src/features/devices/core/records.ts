// Server records turned into the device list's cards and the pairing requests.
import type { FolderRecord, PairingRecord } from '../../../services/server';
import type { PairRequest, PairedDevice, SharedFolder } from '../../../shared/session/sessionState';

const APP_NAME = 'Nu-Vok';

export function toSharedFolder(record: FolderRecord): SharedFolder {
  const local = record.myLocal;
  return {
    id: record.id,
    label: record.label,
    status: record.status === 'accepted' ? 'accepted' : 'pending',
    proposerDevice: record.proposerDevice,
    amProposer: record.amProposer,
    createdAt: record.createdAt,
    acceptedAt: record.acceptedAt,
    peerHasLocal: record.peerHasLocal,
    myLocal: local
      ? {
          localPath: local.localPath ?? '',
          mode: local.mode ?? 'send_receive',
          autoDeleteSeconds: local.autoDeleteSeconds ?? null,
          trashRetentionDays: local.trashRetentionDays ?? null,
        }
      : null,
    files: [],
  };
}

/** `heard`: the device's presence heard since the record was read, newer than the record's own flag. */
export function pairingToDevice(record: PairingRecord, heard?: boolean): PairedDevice {
  const peer = record.peer;
  return {
    id: peer?.id ?? '',
    name: peer?.name || APP_NAME,
    platform: peer?.platform || 'windows',
    // Only a paired device's presence counts: an unpaired card is not online "of" this device.
    online: record.status === 'accepted' && (heard ?? Boolean(peer?.online)),
    lastSync: '',
    pairingId: record.pairingId,
    myDevice: record.myDevice,
    status: record.status,
    requestedByMe: record.requestedByMe,
    // Folders are agreed within a pairing: one that is no longer accepted offers none to sync or answer.
    folders: record.status === 'accepted' ? (record.folders ?? []).map(toSharedFolder) : [],
  };
}

export function pairingToRequest(record: PairingRecord): PairRequest {
  const peer = record.peer;
  return {
    id: String(record.pairingId),
    pairingId: record.pairingId,
    fromName: peer?.name || APP_NAME,
    fromId: peer?.id ?? '',
    platform: peer?.platform || 'windows',
    createdAt: record.createdAt ?? '',
  };
}

/**
 * The device list and the requests from a reply, in the server's order. A card
 * already listed keeps its last sync time and, per folder it already had, that
 * folder's file rows. Requests this device sent appear in neither list.
 * `heardSince` holds presence heard after the reply was asked for: it wins over the reply's.
 */
export function listsFromPairings(records: readonly PairingRecord[], previous: readonly PairedDevice[], heardSince: ReadonlyMap<string, boolean> = new Map()) {
  const before = new Map(previous.map((d) => [d.id, d]));
  const devices = records
    .filter((r) => r.status === 'accepted' || r.status === 'unpaired')
    .map((r) => {
      const device = pairingToDevice(r, r.peer ? heardSince.get(r.peer.id) : undefined);
      const old = before.get(device.id);
      if (old) {
        if (old.lastSync) device.lastSync = old.lastSync;
        const oldFolders = new Map(old.folders.map((f) => [f.id, f]));
        for (const folder of device.folders) {
          const prior = oldFolders.get(folder.id);
          if (prior) folder.files = prior.files;
        }
      }
      return device;
    });
  const requests = records.filter((r) => r.status === 'pending' && !r.requestedByMe).map(pairingToRequest);
  return { devices, requests };
}

/** Keeps only A-Z, a-z and 2-7 of a typed code, upper-cased. */
export function normalizePairCode(code: string): string {
  return code.replace(/[^A-Za-z2-7]/g, '').toUpperCase();
}
