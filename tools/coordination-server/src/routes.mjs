import { Router } from './http.mjs';

/**
 * The REST interface. Handlers get {user, body, params, query, address}; `user` is set
 * only on routes marked authorised (bearer token checked first).
 */
export function buildRoutes(c) {
  const r = new Router();
  const open = (method, path, fn) => r.add(method, path, { auth: false, fn });
  const authed = (method, path, fn) => r.add(method, path, { auth: true, fn });

  open('POST', '/auth/register', ({ body }) => c.register(body));
  open('POST', '/auth/login', ({ body, address }) => c.login(body, address));
  open('POST', '/auth/guest', ({ body }) => c.guest(body));

  authed('POST', '/devices/register', ({ user, body }) => c.registerDevice(user, body));
  authed('GET', '/devices', ({ user }) => c.listDevices(user));
  authed('DELETE', '/devices/:deviceId', ({ user, params }) => c.deleteDevice(user, params.deviceId));

  authed('GET', '/pairings', ({ user, query }) => c.listPairings(user, query.has('deviceId') ? query.get('deviceId') : undefined));
  authed('POST', '/pairings/request', ({ user, body, address }) => c.requestPairing(user, body, address));
  authed('POST', '/pairings/:pairingId/accept', ({ user, params }) => c.acceptPairing(user, params.pairingId));
  authed('POST', '/pairings/:pairingId/decline', ({ user, params }) => c.declinePairing(user, params.pairingId));
  authed('POST', '/pairings/:pairingId/unpair', ({ user, params, body }) => c.unpair(user, params.pairingId, body.deviceId));
  authed('POST', '/pairings/:pairingId/folders', ({ user, params, body }) => c.proposeFolder(user, params.pairingId, body));

  authed('POST', '/folders/:folderId/accept', ({ user, params, body }) => c.acceptFolder(user, params.folderId, body));
  authed('POST', '/folders/:folderId/decline', ({ user, params, body }) => c.declineFolder(user, params.folderId, body.deviceId));
  authed('PUT', '/folders/:folderId/locals', ({ user, params, body }) => c.updateFolderLocal(user, params.folderId, body));
  authed('DELETE', '/folders/:folderId', ({ user, params, body }) => c.removeFolder(user, params.folderId, body.deviceId));

  authed('GET', '/ice/config', () => c.iceConfig());

  authed('POST', '/remote-sessions', ({ user, body }) => c.startRemoteSession(user, body));
  authed('PATCH', '/remote-sessions/:sessionId', ({ user, params, body }) => c.updateRemoteSession(user, params.sessionId, body));
  authed('GET', '/remote-trust/:hostDeviceId', ({ user, params }) => c.listTrust(user, params.hostDeviceId));
  authed('PUT', '/remote-trust', ({ user, body }) => c.setTrust(user, body));
  authed('GET', '/remote-trust/:hostDeviceId/:controllerDeviceId', ({ user, params }) =>
    c.checkTrust(user, params.hostDeviceId, params.controllerDeviceId));

  open('GET', '/health', () => ({ ok: true, db: true }));
  open('GET', '/about/revision', () => c.aboutRevision());
  open('GET', '/about', () => c.about());
  open('GET', '/releases/check', ({ query }) => c.checkRelease(query));
  // Installer files: the update host of this server's releases.
  r.add('GET', '/updates/:fileName', { auth: false, file: true });
  return r;
}
