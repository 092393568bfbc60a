// The server's rules for accounts, devices, pairings, folder agreements and remote-control trust,
// each a short method over the store. One file so the whole API's checks read in one place.
import { createHash } from 'node:crypto';
import { AttemptLimiter, DEFAULT_LIMITS } from './attempts.mjs';
import { badRequest, conflict, forbidden, HttpError, notFound, unauthorized } from './errors.mjs';
import { hashPassword, newToken, verifyPassword } from './passwords.mjs';
import { deviceIdOf, isPublicKeyHex } from './deviceIds.mjs';
import { StoreConflict } from './storeErrors.mjs';
import { compareVersions } from './versions.mjs';

const MODES = new Set(['send_receive', 'send_only', 'receive_only']);
const MAX_NAME = 100;
const MIN_PASSWORD = 6;
const now = () => new Date().toISOString();

const text = (v) => (typeof v === 'string' ? v : '');
const isWholeOrNull = (v) => v === null || v === undefined || (Number.isInteger(v) && v >= 0);

/** Tokens are kept as their SHA-256: a copy of the database signs nobody in. */
export const tokenHash = (token) => createHash('sha256').update(token).digest('hex');

/** One limiter per account and one per address for a kind of attempt. */
function limiterPair({ perAccount, perAddress, windowMs }, clock) {
  return {
    account: new AttemptLimiter({ max: perAccount, windowMs, now: clock }),
    address: new AttemptLimiter({ max: perAddress, windowMs, now: clock }),
    check(account, address) {
      this.account.check([account]);
      this.address.check([address]);
    },
    fail(account, address) {
      this.account.fail([account]);
      this.address.fail([address]);
    },
  };
}

/**
 * The server's rules: accounts, devices, pairings, folders, trust and remote
 * sessions. Every device id a caller names is checked against the caller's
 * account before anything is read or changed.
 *
 * `live` is the real-time side: emitTo(deviceId, event, payload),
 * isOnline(deviceId), dropDevice(deviceId).
 * `options.noSignup` closes registration and guest sessions; `options.limits`
 * replaces the attempt limits (see attempts.mjs); `options.clock` is for tests.
 */
export class Coordination {
  constructor(store, live, options = {}) {
    this.store = store;
    this.live = live;
    this.noSignup = Boolean(options.noSignup);
    const limits = { ...DEFAULT_LIMITS, ...options.limits };
    this.signInLimits = limiterPair(limits.signIn, options.clock);
    this.pairingCodeLimits = limiterPair(limits.pairingCode, options.clock);
  }

  // ---- accounts ---------------------------------------------------------

  async userForToken(token) {
    const userId = token ? await this.store.tokens.userOf(tokenHash(token)) : undefined;
    const user = userId ? await this.store.users.get(userId) : undefined;
    if (!user) throw unauthorized();
    return user;
  }

  async issueToken(user) {
    const token = newToken();
    await this.store.tokens.add(tokenHash(token), user.id);
    const reply = { token, user: { email: user.email } };
    if (user.displayName) reply.user.displayName = user.displayName;
    return reply;
  }

  refuseWhenClosed() {
    if (this.noSignup) throw forbidden('Sign-up is closed on this server; ask its owner for an account');
  }

  async register(body) {
    this.refuseWhenClosed();
    const email = text(body.email).trim().toLowerCase();
    const password = text(body.password);
    const displayName = text(body.displayName).trim().slice(0, MAX_NAME);
    if (!/^[^\s@]+@[^\s@]+$/.test(email)) throw badRequest('A valid email address is required');
    if (password.length < MIN_PASSWORD) throw badRequest(`Password must be at least ${MIN_PASSWORD} characters`);
    if (await this.store.users.byEmail(email)) throw conflict('Email already registered');
    const fields = { email, passwordHash: await hashPassword(password), guest: false };
    if (displayName) fields.displayName = displayName;
    try {
      return await this.issueToken(await this.store.users.add(fields));
    } catch (error) {
      if (error instanceof StoreConflict) throw conflict('Email already registered');
      throw error;
    }
  }

  async login(body, address = '') {
    const email = text(body.email).trim().toLowerCase();
    this.signInLimits.check(email, address);
    const user = await this.store.users.byEmail(email);
    const ok = user && user.passwordHash ? await verifyPassword(text(body.password), user.passwordHash) : false;
    if (!ok) {
      this.signInLimits.fail(email, address);
      throw new HttpError(401, 'Invalid email or password');
    }
    this.signInLimits.account.clear([email]);
    return this.issueToken(user);
  }

  async guest(body) {
    this.refuseWhenClosed();
    const user = await this.store.users.add({
      email: `guest-${newToken().slice(0, 16)}@guest.local`,
      passwordHash: null,
      guest: true,
      displayName: text(body?.displayName).trim().slice(0, MAX_NAME) || 'Guest',
    });
    return this.issueToken(user);
  }

  // ---- devices ----------------------------------------------------------

  /** The caller's own device, or 403. */
  async ownDevice(user, deviceId) {
    const device = typeof deviceId === 'string' ? await this.store.devices.get(deviceId) : undefined;
    if (!device || device.userId !== user.id) throw forbidden('Device does not belong to this account');
    return device;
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
    if (renamed) await this.notifyPeers(existing.id, 'device_renamed', { deviceId: existing.id, name });
    return { deviceId: existing.id, name: existing.name };
  }

  async renameDevice(deviceId, rawName) {
    const device = await this.store.devices.get(deviceId);
    const name = text(rawName).trim().slice(0, MAX_NAME);
    if (!device || !name) return;
    device.name = name;
    device.nameIsDefault = false;
    await this.store.devices.put(device);
    await this.notifyPeers(deviceId, 'device_renamed', { deviceId, name });
  }

  async listDevices(user) {
    const devices = (await this.store.devices.ofUser(user.id))
      .map((d) => ({ id: d.id, name: d.name, platform: d.platform, online: this.live.isOnline(d.id), createdAt: d.createdAt }));
    return { devices };
  }

  async deleteDevice(user, deviceId) {
    await this.ownDevice(user, deviceId);
    for (const pairing of await this.store.pairings.involving(deviceId)) {
      const other = pairing.from === deviceId ? pairing.to : pairing.from;
      await this.store.pairings.remove(pairing.id);
      this.live.emitTo(other, 'revoke', { pairingId: pairing.id, deviceId });
    }
    await this.store.trust.removeFor(deviceId);
    await this.store.devices.remove(deviceId);
    this.live.dropDevice(deviceId);
    return {};
  }

  // ---- pairings ---------------------------------------------------------

  /** True when the two devices share an accepted pairing. */
  async arePaired(a, b) {
    return (await this.store.pairings.between(a, b))?.status === 'accepted';
  }

  /** Devices that share an accepted pairing with this one. */
  async acceptedPeers(deviceId) {
    return (await this.store.pairings.involving(deviceId))
      .filter((p) => p.status === 'accepted')
      .map((p) => (p.from === deviceId ? p.to : p.from));
  }

  async notifyPeers(deviceId, event, payload) {
    for (const p of await this.store.pairings.involving(deviceId)) {
      if (p.status === 'declined') continue;
      this.live.emitTo(p.from === deviceId ? p.to : p.from, event, payload);
    }
  }

  async pairingOf(id) {
    const pairing = /^\d+$/.test(String(id)) ? await this.store.pairings.get(Number(id)) : undefined;
    if (!pairing) throw notFound('Pairing not found');
    return pairing;
  }

  /** The end of the pairing that `deviceId` is, checked against the account. */
  async endOf(user, pairing, deviceId) {
    await this.ownDevice(user, deviceId);
    if (pairing.from !== deviceId && pairing.to !== deviceId) throw forbidden('Device is not part of this pairing');
    return deviceId;
  }

  async ownsDevice(user, deviceId) {
    return (await this.store.devices.get(deviceId))?.userId === user.id;
  }

  async pairingRecord(pairing, viewer) {
    const peerId = pairing.from === viewer ? pairing.to : pairing.from;
    const peer = await this.store.devices.get(peerId);
    const folders = (await this.store.folders.ofPairing(pairing.id)).map((f) => this.folderRecord(f, viewer, peerId));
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
    const mine = folder.locals[viewer];
    const theirs = folder.locals[peerId];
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

  async listPairings(user, deviceId) {
    const viewers = deviceId !== undefined && deviceId !== null
      ? [(await this.ownDevice(user, deviceId)).id]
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
    const from = (await this.ownDevice(user, body.fromDeviceId)).id;
    const to = text(body.toDeviceId);
    // A typed code that names no device counts as a guess: many of them stop the account and the address.
    this.pairingCodeLimits.check(user.id, address);
    if (!(await this.store.devices.get(to))) {
      this.pairingCodeLimits.fail(user.id, address);
      throw notFound('Device not found');
    }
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
    const pairing = await this.pairingOf(pairingId);
    if (!(await this.ownsDevice(user, pairing.to))) throw forbidden('Only the requested device can accept');
    if (pairing.status !== 'pending') throw conflict('Pairing is not pending');
    return this.acceptPairingRecord(pairing);
  }

  async declinePairing(user, pairingId) {
    const pairing = await this.pairingOf(pairingId);
    if (!(await this.ownsDevice(user, pairing.to))) throw forbidden('Only the requested device can decline');
    if (pairing.status !== 'pending') throw conflict('Pairing is not pending');
    pairing.status = 'declined';
    await this.store.pairings.put(pairing);
    return {};
  }

  async unpair(user, pairingId, deviceId) {
    const pairing = await this.pairingOf(pairingId);
    const me = await this.endOf(user, pairing, deviceId);
    const other = pairing.from === me ? pairing.to : pairing.from;
    const wasAccepted = pairing.status === 'accepted';
    pairing.status = 'unpaired';
    await this.store.pairings.put(pairing);
    this.live.emitTo(other, 'revoke', { pairingId: pairing.id, deviceId: me });
    if (wasAccepted) {
      this.live.emitTo(other, 'presence', { deviceId: me, online: false });
      this.live.emitTo(me, 'presence', { deviceId: other, online: false });
    }
    return {};
  }

  // ---- folders ----------------------------------------------------------

  async folderOf(id) {
    const folder = /^\d+$/.test(String(id)) ? await this.store.folders.get(Number(id)) : undefined;
    if (!folder) throw notFound('Folder not found');
    return folder;
  }

  /** The folder's pairing with `deviceId` checked as one of the caller's ends. */
  async folderEnd(user, folder, deviceId) {
    const pairing = await this.store.pairings.get(folder.pairingId);
    if (!pairing) throw notFound('Folder not found');
    const me = await this.endOf(user, pairing, deviceId);
    return { pairing, me, other: pairing.from === me ? pairing.to : pairing.from };
  }

  async proposeFolder(user, pairingId, body) {
    const pairing = await this.pairingOf(pairingId);
    const me = await this.endOf(user, pairing, body.proposerDevice);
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
    const other = pairing.from === me ? pairing.to : pairing.from;
    this.live.emitTo(other, 'folder_request', {
      folderId: folder.id,
      pairingId: pairing.id,
      label,
      proposerName: (await this.store.devices.get(me))?.name ?? '',
    });
    return { folderId: folder.id };
  }

  async acceptFolder(user, folderId, body) {
    const folder = await this.folderOf(folderId);
    const { me } = await this.folderEnd(user, folder, body.deviceId);
    if (folder.proposerDevice === me) throw forbidden('The proposing device cannot accept its own folder');
    if (folder.status !== 'accepted') {
      folder.status = 'accepted';
      folder.acceptedAt = now();
    }
    const previous = folder.locals[me];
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
    const { other } = await this.folderEnd(user, folder, deviceId);
    await this.store.folders.remove(folder.id);
    this.live.emitTo(other, 'folder_declined', { folderId: folder.id });
    return {};
  }

  async updateFolderLocal(user, folderId, body) {
    const folder = await this.folderOf(folderId);
    const { me } = await this.folderEnd(user, folder, body.deviceId);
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

  // ---- remote control ---------------------------------------------------

  async startRemoteSession(user, body) {
    const controller = (await this.ownDevice(user, body.controllerDeviceId)).id;
    const host = text(body.hostDeviceId);
    if (!(await this.arePaired(controller, host))) throw forbidden('Devices are not paired');
    const session = await this.store.sessions.add({ controllerDeviceId: controller, hostDeviceId: host, status: 'active', startedAt: now(), endedAt: null });
    return { sessionId: session.id };
  }

  async updateRemoteSession(user, sessionId, body) {
    const session = /^\d+$/.test(String(sessionId)) ? await this.store.sessions.get(Number(sessionId)) : undefined;
    if (!session) throw notFound('Session not found');
    if (!(await this.ownsDevice(user, session.controllerDeviceId)) && !(await this.ownsDevice(user, session.hostDeviceId))) {
      throw forbidden('Session does not belong to this account');
    }
    if (body.status !== undefined) {
      if (typeof body.status !== 'string' || !body.status) throw badRequest('status must be a text');
      session.status = body.status;
      if (body.status === 'ended') session.endedAt = now();
      await this.store.sessions.put(session);
    }
    return {};
  }

  async listTrust(user, hostDeviceId) {
    const host = (await this.ownDevice(user, hostDeviceId)).id;
    const trusts = (await this.store.trust.ofHost(host))
      .map(({ controllerDeviceId, allowUnattended, viewOnly, autoEntireScreen }) => ({ controllerDeviceId, allowUnattended, viewOnly, autoEntireScreen }));
    return { trusts };
  }

  async setTrust(user, body) {
    const host = (await this.ownDevice(user, body.hostDeviceId)).id;
    const controller = text(body.controllerDeviceId);
    if (!(await this.arePaired(host, controller))) throw forbidden('Devices are not paired');
    await this.store.trust.put({
      hostDeviceId: host,
      controllerDeviceId: controller,
      allowUnattended: body.allowUnattended === true,
      viewOnly: body.viewOnly === true,
      autoEntireScreen: body.autoEntireScreen === true,
    });
    return {};
  }

  async checkTrust(user, hostDeviceId, controllerDeviceId) {
    const host = (await this.ownDevice(user, hostDeviceId)).id;
    const record = (await this.arePaired(host, controllerDeviceId)) ? await this.store.trust.get(host, controllerDeviceId) : undefined;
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
