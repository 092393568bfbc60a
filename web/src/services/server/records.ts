// Records that cross the coordination server's REST interface, as on the wire.

export interface AuthReply {
  token: string;
  user: { email: string; displayName?: string };
}

export interface DeviceRecord {
  id: string;
  name: string;
  platform: string;
}

export type SyncMode = 'send_receive' | 'send_only' | 'receive_only';

export interface FolderLocal {
  localPath: string;
  mode?: SyncMode;
  autoDeleteSeconds: number | null;
  trashRetentionDays: number | null;
}

export interface FolderRecord {
  id: number;
  label: string;
  status: string;
  proposerDevice: string;
  amProposer: boolean;
  createdAt: string;
  acceptedAt: string | null;
  myLocal: FolderLocal | null;
  peerHasLocal: boolean;
}

export type PairingStatus = 'pending' | 'accepted' | 'unpaired';

/** The server's id of a pairing, passed back as given. */
export type PairingId = string | number;

export interface PairingRecord {
  pairingId: PairingId;
  status: PairingStatus;
  requestedByMe: boolean;
  myDevice: string;
  createdAt: string;
  peer: { id: string; name: string; platform: string; online: boolean };
  folders?: FolderRecord[];
}

export interface RemoteTrust {
  controllerDeviceId: string;
  allowUnattended: boolean;
  viewOnly: boolean;
  autoEntireScreen: boolean;
}

export interface IceConfig {
  iceServers: RTCIceServer[];
}

export interface DeviceRegistration {
  deviceId: string;
  publicKey: string;
  name: string;
  platform: string;
  nameIsDefault: boolean;
}

export interface FolderProposal {
  proposerDevice: string;
  label: string;
  localPath: string;
}

export interface FolderAcceptance {
  deviceId: string;
  localPath: string;
}

export interface FolderLocalsUpdate {
  deviceId: string;
  localPath: string;
  mode?: SyncMode;
  autoDeleteSeconds: number | null;
  trashRetentionDays: number | null;
}

export interface RemoteTrustUpdate {
  hostDeviceId: string;
  controllerDeviceId: string;
  allowUnattended: boolean;
  viewOnly: boolean;
  autoEntireScreen: boolean;
}

export interface TrustFlags {
  allowUnattended: boolean;
  viewOnly: boolean;
  autoEntireScreen: boolean;
}
