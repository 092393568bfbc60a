import type { ApiRequest } from './apiClient';
import type {
  AuthReply,
  DeviceRecord,
  DeviceRegistration,
  FolderAcceptance,
  FolderLocalsUpdate,
  FolderProposal,
  IceConfig,
  PairingId,
  PairingRecord,
  RemoteTrust,
  RemoteTrustUpdate,
  TrustFlags,
} from './records';

// Ids go into paths encoded: a server-given id must never change the path.
const seg = (id: string | number) => encodeURIComponent(String(id));

/** The ICE list is asked for while a connection waits for it: without it, the built-in servers serve sooner. */
export const ICE_CONFIG_TIME_LIMIT_MS = 5_000;

/** Every call of the coordination server's REST interface. */
export function createServerApi(request: ApiRequest) {
  return {
    register(email: string, password: string, displayName?: string) {
      const body: Record<string, string> = { email, password };
      if (displayName) body.displayName = displayName;
      return request<AuthReply>('/auth/register', 'POST', body);
    },
    login(email: string, password: string) {
      return request<AuthReply>('/auth/login', 'POST', { email, password });
    },
    guestLogin(displayName?: string) {
      return request<AuthReply>('/auth/guest', 'POST', displayName ? { displayName } : {});
    },
    /** Ends the session of `token` on the server. */
    logout(token: string) {
      return request('/auth/logout', 'POST', {}, true, { token });
    },
    registerDevice(record: DeviceRegistration) {
      return request<{ name?: string }>('/devices/register', 'POST', record, true);
    },
    getDevices() {
      return request<{ devices?: DeviceRecord[] }>('/devices', 'GET', undefined, true);
    },
    deleteDevice(deviceId: string) {
      return request(`/devices/${seg(deviceId)}`, 'DELETE', undefined, true);
    },
    getPairings(deviceId?: string) {
      const query = deviceId ? `?deviceId=${encodeURIComponent(deviceId)}` : '';
      return request<{ pairings?: PairingRecord[] }>(`/pairings${query}`, 'GET', undefined, true);
    },
    requestPairing(fromDeviceId: string, toDeviceId: string) {
      return request('/pairings/request', 'POST', { fromDeviceId, toDeviceId }, true);
    },
    acceptPairing(pairingId: PairingId) {
      return request(`/pairings/${seg(pairingId)}/accept`, 'POST', {}, true);
    },
    declinePairing(pairingId: PairingId) {
      return request(`/pairings/${seg(pairingId)}/decline`, 'POST', {}, true);
    },
    unpair(pairingId: PairingId, deviceId: string) {
      return request(`/pairings/${seg(pairingId)}/unpair`, 'POST', { deviceId }, true);
    },
    proposeFolder(pairingId: PairingId, proposal: FolderProposal) {
      const { proposerDevice, label, localPath } = proposal;
      return request(`/pairings/${seg(pairingId)}/folders`, 'POST', { proposerDevice, label, localPath }, true);
    },
    acceptFolder(folderId: number | string, acceptance: FolderAcceptance) {
      const { deviceId, localPath } = acceptance;
      return request(`/folders/${seg(folderId)}/accept`, 'POST', { deviceId, localPath }, true);
    },
    declineFolder(folderId: number | string, deviceId: string) {
      return request(`/folders/${seg(folderId)}/decline`, 'POST', { deviceId }, true);
    },
    updateFolderLocal(folderId: number | string, locals: FolderLocalsUpdate) {
      const { deviceId, localPath, mode, autoDeleteSeconds, trashRetentionDays } = locals;
      return request(`/folders/${seg(folderId)}/locals`, 'PUT', { deviceId, localPath, mode, autoDeleteSeconds, trashRetentionDays }, true);
    },
    removeFolder(folderId: number | string, deviceId: string) {
      return request(`/folders/${seg(folderId)}`, 'DELETE', { deviceId }, true);
    },
    getIceConfig() {
      return request<IceConfig>('/ice/config', 'GET', undefined, true, { timeLimitMs: ICE_CONFIG_TIME_LIMIT_MS });
    },
    startRemoteSession(controllerDeviceId: string, hostDeviceId: string) {
      return request<{ sessionId: string | number }>('/remote-sessions', 'POST', { controllerDeviceId, hostDeviceId }, true);
    },
    endRemoteSession(sessionId: string | number, update: Record<string, unknown>) {
      return request(`/remote-sessions/${seg(sessionId)}`, 'PATCH', update, true);
    },
    getRemoteTrust(hostDeviceId: string) {
      return request<{ trusts?: RemoteTrust[] }>(`/remote-trust/${seg(hostDeviceId)}`, 'GET', undefined, true);
    },
    setRemoteTrust(record: RemoteTrustUpdate) {
      const { hostDeviceId, controllerDeviceId, allowUnattended, viewOnly, autoEntireScreen } = record;
      return request('/remote-trust', 'PUT', { hostDeviceId, controllerDeviceId, allowUnattended, viewOnly, autoEntireScreen }, true);
    },
    checkRemoteTrust(hostDeviceId: string, controllerDeviceId: string) {
      return request<TrustFlags>(`/remote-trust/${seg(hostDeviceId)}/${seg(controllerDeviceId)}`, 'GET', undefined, true);
    },
  };
}

export type ServerApi = ReturnType<typeof createServerApi>;
