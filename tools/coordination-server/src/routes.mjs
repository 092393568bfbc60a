import { Router } from './http.mjs';

/**
 * The REST interface. Handlers get {user, token, body, params, query, address}; `user` is set
 * only on routes marked authorised (bearer token checked first).
 */
export function buildRoutes({ accounts, devices, pairings, folders, remote, info }) {
  const r = new Router();
  const open = (method, path, fn) => r.add(method, path, { auth: false, fn });
  const authed = (method, path, fn) => r.add(method, path, { auth: true, fn });

  open('POST', '/auth/register', ({ body, address }) => accounts.register(body, address));
  open('POST', '/auth/login', ({ body, address }) => accounts.login(body, address));
  open('POST', '/auth/guest', ({ body, address }) => accounts.guest(body, address));
  authed('POST', '/auth/logout', ({ token }) => accounts.logout(token));

  authed('POST', '/devices/register', ({ user, body }) => devices.registerDevice(user, body));
  authed('GET', '/devices', ({ user }) => devices.listDevices(user));
  authed('DELETE', '/devices/:deviceId', ({ user, params }) => devices.deleteDevice(user, params.deviceId));

  authed('GET', '/pairings', ({ user, query }) => pairings.listPairings(user, query.has('deviceId') ? query.get('deviceId') : undefined));
  authed('POST', '/pairings/request', ({ user, body, address }) => pairings.requestPairing(user, body, address));
  authed('POST', '/pairings/:pairingId/accept', ({ user, params }) => pairings.acceptPairing(user, params.pairingId));
  authed('POST', '/pairings/:pairingId/decline', ({ user, params }) => pairings.declinePairing(user, params.pairingId));
  authed('POST', '/pairings/:pairingId/unpair', ({ user, params, body }) => pairings.unpair(user, params.pairingId, body.deviceId));

  authed('POST', '/pairings/:pairingId/folders', ({ user, params, body }) => folders.proposeFolder(user, params.pairingId, body));
  authed('POST', '/folders/:folderId/accept', ({ user, params, body }) => folders.acceptFolder(user, params.folderId, body));
  authed('POST', '/folders/:folderId/decline', ({ user, params, body }) => folders.declineFolder(user, params.folderId, body.deviceId));
  authed('PUT', '/folders/:folderId/locals', ({ user, params, body }) => folders.updateFolderLocal(user, params.folderId, body));
  authed('DELETE', '/folders/:folderId', ({ user, params, body }) => folders.removeFolder(user, params.folderId, body.deviceId));

  authed('GET', '/ice/config', () => info.iceConfig());

  authed('POST', '/remote-sessions', ({ user, body }) => remote.startRemoteSession(user, body));
  authed('PATCH', '/remote-sessions/:sessionId', ({ user, params, body }) => remote.updateRemoteSession(user, params.sessionId, body));
  authed('GET', '/remote-trust/:hostDeviceId', ({ user, params }) => remote.listTrust(user, params.hostDeviceId));
  authed('PUT', '/remote-trust', ({ user, body }) => remote.setTrust(user, body));
  authed('GET', '/remote-trust/:hostDeviceId/:controllerDeviceId', ({ user, params }) =>
    remote.checkTrust(user, params.hostDeviceId, params.controllerDeviceId));

  open('GET', '/health', () => info.health());
  open('GET', '/about/revision', () => info.aboutRevision());
  open('GET', '/about', () => info.about());
  open('GET', '/releases/check', ({ query }) => info.checkRelease(query));
  // Installer files: the update host of this server's releases.
  r.add('GET', '/updates/:fileName', { auth: false, file: true });
  return r;
}
