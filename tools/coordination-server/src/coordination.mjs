import { badRequest, conflict, forbidden, notFound, unauthorized } from './errors.mjs';
import { hashPassword, newToken, verifyPassword } from './passwords.mjs';
import { deviceIdOf, isPublicKeyHex } from './deviceIds.mjs';
import { compareVersions } from './versions.mjs';

const MODES = new Set(['send_receive', 'send_only', 'receive_only']);
const MAX_NAME = 100;
const MIN_PASSWORD = 6;
const now = () => new Date().toISOString();

const text = (v) => (typeof v === 'string' ? v : '');
const isWholeOrNull = (v) => v === null || v === undefined || (Number.isInteger(v) && v >= 0);

/**
 * The server's rules: accounts, devices, pairings, folders, trust and remote
 * sessions. Every device id a caller names is checked against the caller's
 * account before anything is read or changed.
 *
 * `live` is the real-time side: emitTo(deviceId, event, payload),
 * isOnline(deviceId), dropDevice(deviceId).
 */
export class Coordination {
  constructor(store, live) {
    this.store = store;
    this.live = live;
  }

  // ---- accounts ---------------------------------------------------------

  userForToken(token) {
    const userId = token ? this.store.tokens.get(token) : undefined;
    const user = userId ? this.store.users.get(userId) : undefined;
    if (!user) throw unauthorized();
    return user;
  }

  issueToken(user) {
    const token = newToken();
    this.store.tokens.set(token, user.id);
    const reply = { token, user: { email: user.email } };
    if (user.displayName) reply.user.displayName = user.displayName;
    return reply;
  }

  async register(body) {
    const email = text(body.email).trim().toLowerCase();
    const password = text(body.password);
    const displayName = text(body.displayName).trim().slice(0, MAX_NAME);
    if (!/^[^\s@]+@[^\s@]+$/.test(email)) throw badRequest('A valid email address is required');
    if (password.length < MIN_PASSWORD) throw badRequest(`Password must be at least ${MIN_PASSWORD} characters`);
    if (this.store.usersByEmail.has(email)) throw conflict('Email already registered');
    const user = { id: `u${this.store.next.user++}`, email, passwordHash: await hashPassword(password), guest: false };
    if (displayName) user.displayName = displayName;
    this.store.users.set(user.id, user);
    this.store.usersByEmail.set(email, user.id);
    return this.issueToken(user);
  }

  async login(body) {
    const email = text(body.email).trim().toLowerCase();
    const user = this.store.users.get(this.store.usersByEmail.get(email) ?? '');
    const ok = user && user.passwordHash ? await verifyPassword(text(body.password), user.passwordHash) : false;
    if (!ok) throw unauthorized_('Invalid email or password');
    return this.issueToken(user);
  }

  guest(body) {
    const id = `u${this.store.next.user++}`;
    const user = { id, email: `guest-${id}@guest.local`, passwordHash: null, guest: true };
    user.displayName = text(body?.displayName).trim().slice(0, MAX_NAME) || 'Guest';
    this.store.users.set(id, user);
    return this.issueToken(user);
  }

  // ---- devices ----------------------------------------------------------

  /** The caller's own device, or 403. */
  ownDevice(user, deviceId) {
    const device = typeof deviceId === 'string' ? this.store.devices.get(deviceId) : undefined;
    if (!device || device.userId !== user.id) throw forbidden('Device does not belong to this account');
    return device;
  }

  registerDevice(user, body) {
    const publicKey = text(body.publicKey).toLowerCase();
    if (!isPublicKeyHex(publicKey)) throw badRequest('publicKey must be 64 hexadecimal digits');
    if (text(body.deviceId) !== deviceIdOf(publicKey)) throw badRequest('deviceId does not match publicKey');
    const name = text(body.name).trim().slice(0, MAX_NAME);
    if (!name) throw badRequest('name is required');
    const nameIsDefault = body.nameIsDefault === true;
    const platform = text(body.platform).slice(0, 32) || 'windows';
    const existing = this.store.devices.get(body.deviceId);
    if (existing && existing.userId !== user.id) throw conflict('Device is registered to another account');
    if (!existing) {
      const device = { id: body.deviceId, userId: user.id, publicKey, name, platform, nameIsDefault, createdAt: now() };
      this.store.devices.set(device.id, device);
      return { deviceId: device.id, name: device.name };
    }
    existing.platform = platform;
    // A device that comes back with a default name keeps the name it was given earlier.
    if (!(nameIsDefault && !existing.nameIsDefault) && existing.name !== name) {
      existing.name = name;
      existing.nameIsDefault = nameIsDefault;
      this.notifyPeers(existing.id, 'device_renamed', { deviceId: existing.id, name });
    }
    return { deviceId: existing.id, name: existing.name };
  }

  renameDevice(deviceId, rawName) {
    const device = this.store.devices.get(deviceId);
    const name = text(rawName).trim().slice(0, MAX_NAME);
    if (!device || !name) return;
    device.name = name;
    device.nameIsDefault = false;
    this.notifyPeers(deviceId, 'device_renamed', { deviceId, name });
  }

  listDevices(user) {
    const devices = [...this.store.devices.values()]
      .filter((d) => d.userId === user.id)
      .map((d) => ({ id: d.id, name: d.name, platform: d.platform, online: this.live.isOnline(d.id), createdAt: d.createdAt }));
    return { devices };
  }

  deleteDevice(user, deviceId) {
    this.ownDevice(user, deviceId);
    for (const pairing of [...this.store.pairings.values()]) {
      if (pairing.from !== deviceId && pairing.to !== deviceId) continue;
      const other = pairing.from === deviceId ? pairing.to : pairing.from;
      this.dropPairing(pairing);
      this.live.emitTo(other, 'revoke', { pairingId: pairing.id, deviceId });
    }
    for (const [key, trust] of this.store.trust) {
      if (trust.hostDeviceId === deviceId || trust.controllerDeviceId === deviceId) this.store.trust.delete(key);
    }
    this.store.devices.delete(deviceId);
    this.live.dropDevice(deviceId);
    return {};
  }

  // ---- pairings ---------------------------------------------------------

  pairingBetween(a, b) {
    for (const p of this.store.pairings.values()) {
      if ((p.from === a && p.to === b) || (p.from === b && p.to === a)) return p;
    }
    return undefined;
  }

  /** True when the two devices share an accepted pairing. */
  arePaired(a, b) {
    return this.pairingBetween(a, b)?.status === 'accepted';
  }

  /** Devices that share an accepted pairing with this one. */
  acceptedPeers(deviceId) {
    const peers = [];
    for (const p of this.store.pairings.values()) {
      if (p.status !== 'accepted') continue;
      if (p.from === deviceId) peers.push(p.to);
      else if (p.to === deviceId) peers.push(p.from);
    }
    return peers;
  }

  notifyPeers(deviceId, event, payload) {
    for (const p of this.store.pairings.values()) {
      if (p.status === 'declined') continue;
      if (p.from === deviceId) this.live.emitTo(p.to, event, payload);
      else if (p.to === deviceId) this.live.emitTo(p.from, event, payload);
    }
  }

  pairingOf(id) {
    const pairing = this.store.pairings.get(Number(id));
    if (!pairing || !/^\d+$/.test(String(id))) throw notFound('Pairing not found');
    return pairing;
  }

  /** The end of the pairing that `deviceId` is, checked against the account. */
  endOf(user, pairing, deviceId) {
    this.ownDevice(user, deviceId);
    if (pairing.from !== deviceId && pairing.to !== deviceId) throw forbidden('Device is not part of this pairing');
    return deviceId;
  }

  /** One end of the pairing that the account owns (the target first when both are its own). */
  ownedEnd(user, pairing, preferTarget) {
    const owns = (id) => this.store.devices.get(id)?.userId === user.id;
    const order = preferTarget ? [pairing.to, pairing.from] : [pairing.from, pairing.to];
    const end = order.find(owns);
    if (!end) throw forbidden('Pairing does not belong to this account');
    return end;
  }

  pairingRecord(pairing, viewer) {
    const peerId = pairing.from === viewer ? pairing.to : pairing.from;
    const peer = this.store.devices.get(peerId);
    const folders = [...this.store.folders.values()]
      .filter((f) => f.pairingId === pairing.id)
      .map((f) => this.folderRecord(f, viewer, peerId));
    return {
      pairingId: pairing.id,
      status: pairing.status,
      requestedByMe: pairing.from === viewer,
      myDevice: viewer,
      createdAt: pairing.createdAt,
      peer: { id: peerId, name: peer?.name ?? '', platform: peer?.platform ?? 'windows', online: this.live.isOnline(peerId) },
      folders,
    };
  }

  folderRecord(folder, viewer, peerId) {
    const mine = folder.locals.get(viewer);
    const theirs = folder.locals.get(peerId);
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

  listPairings(user, deviceId) {
    const viewers = deviceId !== undefined && deviceId !== null
      ? [this.ownDevice(user, deviceId).id]
      : [...this.store.devices.values()].filter((d) => d.userId === user.id).map((d) => d.id);
    const pairings = [];
    for (const viewer of viewers) {
      for (const p of this.store.pairings.values()) {
        if (p.status === 'declined') continue;
        if (p.from === viewer || p.to === viewer) pairings.push(this.pairingRecord(p, viewer));
      }
    }
    return { pairings };
  }

  requestPairing(user, body) {
    const from = this.ownDevice(user, body.fromDeviceId).id;
    const to = text(body.toDeviceId);
    if (!this.store.devices.has(to)) throw notFound('Device not found');
    if (to === from) throw badRequest('A device cannot pair with itself');
    let pairing = this.pairingBetween(from, to);
    if (pairing?.status === 'accepted') throw conflict('Devices are already paired');
    if (pairing?.status === 'pending' && pairing.to === from) {
      // Both sides asked: that is an agreement.
      return this.acceptPairingRecord(pairing);
    }
    if (pairing?.status === 'pending') return { pairingId: pairing.id, status: 'pending' };
    if (pairing) {
      Object.assign(pairing, { from, to, status: 'pending', createdAt: now() });
    } else {
      pairing = { id: this.store.next.pairing++, from, to, status: 'pending', createdAt: now() };
      this.store.pairings.set(pairing.id, pairing);
    }
    const sender = this.store.devices.get(from);
    this.live.emitTo(to, 'pair_request', { pairingId: pairing.id, fromDeviceId: from, fromName: sender.name });
    return { pairingId: pairing.id, status: 'pending' };
  }

  acceptPairingRecord(pairing) {
    pairing.status = 'accepted';
    this.live.emitTo(pairing.from, 'pair_accepted', { pairingId: pairing.id, deviceId: pairing.to });
    for (const [a, b] of [[pairing.from, pairing.to], [pairing.to, pairing.from]]) {
      this.live.emitTo(a, 'presence', { deviceId: b, online: this.live.isOnline(b) });
    }
    return { pairingId: pairing.id, status: 'accepted' };
  }

  acceptPairing(user, pairingId) {
    const pairing = this.pairingOf(pairingId);
    if (this.store.devices.get(pairing.to)?.userId !== user.id) throw forbidden('Only the requested device can accept');
    if (pairing.status !== 'pending') throw conflict('Pairing is not pending');
    return this.acceptPairingRecord(pairing);
  }

  declinePairing(user, pairingId) {
    const pairing = this.pairingOf(pairingId);
    if (this.store.devices.get(pairing.to)?.userId !== user.id) throw forbidden('Only the requested device can decline');
    if (pairing.status !== 'pending') throw conflict('Pairing is not pending');
    pairing.status = 'declined';
    return {};
  }

  unpair(user, pairingId, deviceId) {
    const pairing = this.pairingOf(pairingId);
    const me = this.endOf(user, pairing, deviceId);
    const other = pairing.from === me ? pairing.to : pairing.from;
    const wasAccepted = pairing.status === 'accepted';
    pairing.status = 'unpaired';
    this.live.emitTo(other, 'revoke', { pairingId: pairing.id, deviceId: me });
    if (wasAccepted) {
      this.live.emitTo(other, 'presence', { deviceId: me, online: false });
      this.live.emitTo(me, 'presence', { deviceId: other, online: false });
    }
    return {};
  }

  dropPairing(pairing) {
    this.store.pairings.delete(pairing.id);
    for (const [id, folder] of this.store.folders) if (folder.pairingId === pairing.id) this.store.folders.delete(id);
  }

  // ---- folders ----------------------------------------------------------

  folderOf(id) {
    const folder = /^\d+$/.test(String(id)) ? this.store.folders.get(Number(id)) : undefined;
    if (!folder) throw notFound('Folder not found');
    return folder;
  }

  /** The folder's pairing with `deviceId` checked as one of the caller's ends. */
  folderEnd(user, folder, deviceId) {
    const pairing = this.store.pairings.get(folder.pairingId);
    if (!pairing) throw notFound('Folder not found');
    const me = this.endOf(user, pairing, deviceId);
    return { pairing, me, other: pairing.from === me ? pairing.to : pairing.from };
  }

  proposeFolder(user, pairingId, body) {
    const pairing = this.pairingOf(pairingId);
    const me = this.endOf(user, pairing, body.proposerDevice);
    if (pairing.status !== 'accepted') throw conflict('Pairing is not accepted');
    const label = text(body.label).trim().slice(0, 200);
    if (!label) throw badRequest('label is required');
    const folder = {
      id: this.store.next.folder++,
      pairingId: pairing.id,
      label,
      proposerDevice: me,
      status: 'pending',
      createdAt: now(),
      acceptedAt: null,
      locals: new Map([[me, { localPath: text(body.localPath), mode: 'send_receive', autoDeleteSeconds: null, trashRetentionDays: null }]]),
    };
    this.store.folders.set(folder.id, folder);
    const other = pairing.from === me ? pairing.to : pairing.from;
    this.live.emitTo(other, 'folder_request', {
      folderId: folder.id,
      pairingId: pairing.id,
      label,
      proposerName: this.store.devices.get(me)?.name ?? '',
    });
    return { folderId: folder.id };
  }

  acceptFolder(user, folderId, body) {
    const folder = this.folderOf(folderId);
    const { me } = this.folderEnd(user, folder, body.deviceId);
    if (folder.proposerDevice === me) throw forbidden('The proposing device cannot accept its own folder');
    if (folder.status !== 'accepted') {
      folder.status = 'accepted';
      folder.acceptedAt = now();
    }
    const previous = folder.locals.get(me);
    folder.locals.set(me, {
      localPath: text(body.localPath),
      mode: previous?.mode ?? 'send_receive',
      autoDeleteSeconds: previous?.autoDeleteSeconds ?? null,
      trashRetentionDays: previous?.trashRetentionDays ?? null,
    });
    this.live.emitTo(folder.proposerDevice, 'folder_accepted', { folderId: folder.id });
    return {};
  }

  declineFolder(user, folderId, deviceId) {
    const folder = this.folderOf(folderId);
    const { other } = this.folderEnd(user, folder, deviceId);
    this.store.folders.delete(folder.id);
    this.live.emitTo(other, 'folder_declined', { folderId: folder.id });
    return {};
  }

  updateFolderLocal(user, folderId, body) {
    const folder = this.folderOf(folderId);
    const { me } = this.folderEnd(user, folder, body.deviceId);
    const mode = body.mode ?? 'send_receive';
    if (!MODES.has(mode)) throw badRequest('mode must be send_receive, send_only or receive_only');
    if (!isWholeOrNull(body.autoDeleteSeconds)) throw badRequest('autoDeleteSeconds must be a whole number or null');
    if (!isWholeOrNull(body.trashRetentionDays)) throw badRequest('trashRetentionDays must be a whole number or null');
    folder.locals.set(me, {
      localPath: text(body.localPath),
      mode,
      autoDeleteSeconds: body.autoDeleteSeconds ?? null,
      trashRetentionDays: body.trashRetentionDays ?? null,
    });
    return {};
  }

  removeFolder(user, folderId, deviceId) {
    const folder = this.folderOf(folderId);
    const { other } = this.folderEnd(user, folder, deviceId);
    this.store.folders.delete(folder.id);
    this.live.emitTo(other, 'folder_revoked', { folderId: folder.id });
    return {};
  }

  // ---- remote control ---------------------------------------------------

  startRemoteSession(user, body) {
    const controller = this.ownDevice(user, body.controllerDeviceId).id;
    const host = text(body.hostDeviceId);
    if (!this.arePaired(controller, host)) throw forbidden('Devices are not paired');
    const session = { id: this.store.next.session++, controllerDeviceId: controller, hostDeviceId: host, status: 'active', startedAt: now(), endedAt: null };
    this.store.sessions.set(session.id, session);
    return { sessionId: session.id };
  }

  updateRemoteSession(user, sessionId, body) {
    const session = /^\d+$/.test(String(sessionId)) ? this.store.sessions.get(Number(sessionId)) : undefined;
    if (!session) throw notFound('Session not found');
    const owns = (id) => this.store.devices.get(id)?.userId === user.id;
    if (!owns(session.controllerDeviceId) && !owns(session.hostDeviceId)) throw forbidden('Session does not belong to this account');
    if (body.status !== undefined) {
      if (typeof body.status !== 'string' || !body.status) throw badRequest('status must be a text');
      session.status = body.status;
      if (body.status === 'ended') session.endedAt = now();
    }
    return {};
  }

  listTrust(user, hostDeviceId) {
    const host = this.ownDevice(user, hostDeviceId).id;
    const trusts = [...this.store.trust.values()]
      .filter((t) => t.hostDeviceId === host)
      .map(({ controllerDeviceId, allowUnattended, viewOnly, autoEntireScreen }) => ({ controllerDeviceId, allowUnattended, viewOnly, autoEntireScreen }));
    return { trusts };
  }

  setTrust(user, body) {
    const host = this.ownDevice(user, body.hostDeviceId).id;
    const controller = text(body.controllerDeviceId);
    if (!this.arePaired(host, controller)) throw forbidden('Devices are not paired');
    const record = {
      hostDeviceId: host,
      controllerDeviceId: controller,
      allowUnattended: body.allowUnattended === true,
      viewOnly: body.viewOnly === true,
      autoEntireScreen: body.autoEntireScreen === true,
    };
    this.store.trust.set(`${host}|${controller}`, record);
    return {};
  }

  checkTrust(user, hostDeviceId, controllerDeviceId) {
    const host = this.ownDevice(user, hostDeviceId).id;
    const record = this.arePaired(host, controllerDeviceId) ? this.store.trust.get(`${host}|${controllerDeviceId}`) : undefined;
    return {
      allowUnattended: record?.allowUnattended ?? false,
      viewOnly: record?.viewOnly ?? false,
      autoEntireScreen: record?.autoEntireScreen ?? true,
    };
  }

  // ---- public information ----------------------------------------------

  iceConfig() {
    return { iceServers: this.store.config.iceServers };
  }

  aboutRevision() {
    return { revision: this.store.config.aboutRevision };
  }

  about() {
    return { ...this.store.config.about, revision: this.store.config.aboutRevision };
  }

  checkRelease(query) {
    const current = text(query.get('current'));
    const platform = text(query.get('platform'));
    const channel = text(query.get('channel')) || 'stable';
    const release = channel === 'stable' ? this.store.config.releases[platform] : undefined;
    const newer = release ? compareVersions(release.version, current) === 1 : false;
    if (!release || !newer) return { updateAvailable: false, current };
    const below = release.minimumVersion ? compareVersions(current, release.minimumVersion) === -1 : false;
    const latest = {
      version: release.version,
      downloadUrl: release.downloadUrl,
      fileName: release.fileName,
      fileSize: release.fileSize ?? 0,
    };
    if (release.sha256) latest.sha256 = release.sha256;
    if (release.changelog) latest.changelog = release.changelog;
    return { updateAvailable: true, current, mandatory: Boolean(release.mandatory) || below, latest };
  }
}

function unauthorized_(message) {
  const err = unauthorized();
  err.message = message;
  return err;
}
