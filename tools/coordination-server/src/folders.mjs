// Folder agreements of a pairing: one device proposes, the other accepts with its own path;
// each end keeps its own local settings.
import { endOf, otherEnd, pairingById } from './access.mjs';
import { badRequest, conflict, forbidden, notFound } from './errors.mjs';
import { isWholeOrNull, now, ownEntry, recordId, text } from './fields.mjs';

const MODES = new Set(['send_receive', 'send_only', 'receive_only']);

/** The folder as `viewer` sees it: its own local settings, and only whether the peer chose a path. */
export function folderRecord(folder, viewer, peerId) {
  const mine = ownEntry(folder.locals, viewer);
  const theirs = ownEntry(folder.locals, peerId);
  return {
    id: folder.id,
    label: folder.label,
    status: folder.status,
    proposerDevice: folder.proposerDevice,
    amProposer: folder.proposerDevice === viewer,
    createdAt: folder.createdAt,
    acceptedAt: folder.acceptedAt,
    myLocal: mine ? { ...mine } : null,
    peerHasLocal: Boolean(theirs && theirs.localPath),
  };
}

export class Folders {
  constructor(store, live) {
    this.store = store;
    this.live = live;
  }

  async folderOf(id) {
    const key = recordId(id);
    const folder = key === undefined ? undefined : await this.store.folders.get(key);
    if (!folder) throw notFound('Folder not found');
    return folder;
  }

  /** The folder's pairing with `deviceId` checked as one of the caller's ends. */
  async folderEnd(user, folder, deviceId) {
    const pairing = await this.store.pairings.get(folder.pairingId);
    if (!pairing) throw notFound('Folder not found');
    const me = await endOf(this.store, user, pairing, deviceId);
    return { pairing, me, other: otherEnd(pairing, me) };
  }

  /** As folderEnd, for changes that only an accepted pairing allows. */
  async acceptedFolderEnd(user, folder, deviceId) {
    const end = await this.folderEnd(user, folder, deviceId);
    if (end.pairing.status !== 'accepted') throw conflict('Pairing is not accepted');
    return end;
  }

  async proposeFolder(user, pairingId, body) {
    const pairing = await pairingById(this.store, pairingId);
    const me = await endOf(this.store, user, pairing, body.proposerDevice);
    if (pairing.status !== 'accepted') throw conflict('Pairing is not accepted');
    const label = text(body.label).trim().slice(0, 200);
    if (!label) throw badRequest('label is required');
    const folder = await this.store.folders.add({
      pairingId: pairing.id,
      label,
      proposerDevice: me,
      status: 'pending',
      createdAt: now(),
      acceptedAt: null,
      locals: { [me]: { localPath: text(body.localPath), mode: 'send_receive', autoDeleteSeconds: null, trashRetentionDays: null } },
    });
    this.live.emitTo(otherEnd(pairing, me), 'folder_request', {
      folderId: folder.id,
      pairingId: pairing.id,
      label,
      proposerName: (await this.store.devices.get(me))?.name ?? '',
    });
    return { folderId: folder.id };
  }

  async acceptFolder(user, folderId, body) {
    const folder = await this.folderOf(folderId);
    const { me } = await this.acceptedFolderEnd(user, folder, body.deviceId);
    if (folder.proposerDevice === me) throw forbidden('The proposing device cannot accept its own folder');
    if (folder.status !== 'accepted') {
      folder.status = 'accepted';
      folder.acceptedAt = now();
    }
    const previous = ownEntry(folder.locals, me);
    folder.locals[me] = {
      localPath: text(body.localPath),
      mode: previous?.mode ?? 'send_receive',
      autoDeleteSeconds: previous?.autoDeleteSeconds ?? null,
      trashRetentionDays: previous?.trashRetentionDays ?? null,
    };
    await this.store.folders.put(folder);
    this.live.emitTo(folder.proposerDevice, 'folder_accepted', { folderId: folder.id });
    return {};
  }

  async declineFolder(user, folderId, deviceId) {
    const folder = await this.folderOf(folderId);
    const { other } = await this.acceptedFolderEnd(user, folder, deviceId);
    await this.store.folders.remove(folder.id);
    this.live.emitTo(other, 'folder_declined', { folderId: folder.id });
    return {};
  }

  async updateFolderLocal(user, folderId, body) {
    const folder = await this.folderOf(folderId);
    const { me } = await this.acceptedFolderEnd(user, folder, body.deviceId);
    const mode = body.mode ?? 'send_receive';
    if (!MODES.has(mode)) throw badRequest('mode must be send_receive, send_only or receive_only');
    if (!isWholeOrNull(body.autoDeleteSeconds)) throw badRequest('autoDeleteSeconds must be a whole number or null');
    if (!isWholeOrNull(body.trashRetentionDays)) throw badRequest('trashRetentionDays must be a whole number or null');
    folder.locals[me] = {
      localPath: text(body.localPath),
      mode,
      autoDeleteSeconds: body.autoDeleteSeconds ?? null,
      trashRetentionDays: body.trashRetentionDays ?? null,
    };
    await this.store.folders.put(folder);
    return {};
  }

  async removeFolder(user, folderId, deviceId) {
    const folder = await this.folderOf(folderId);
    const { other } = await this.folderEnd(user, folder, deviceId);
    await this.store.folders.remove(folder.id);
    this.live.emitTo(other, 'folder_revoked', { folderId: folder.id });
    return {};
  }
}
