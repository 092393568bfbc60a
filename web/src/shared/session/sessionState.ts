// What the coordination session shows the rest of the page: the sign-in
// state, the paired devices with their folders, the pending pairing requests
// and whether the server answers. Features read it and subscribe to changes;
// only the session writes it.
import type { IceServer } from '../lib/rtc';

export type SessionSyncMode = 'send_receive' | 'send_only' | 'receive_only';

/** One file row of a shared folder, as the sync engine (or the headless host) reports it. */
export interface SessionFileRow {
  id: string;
  name: string;
  size: number;
  status: 'synced' | 'pending' | 'uploading' | 'downloading' | 'conflict';
  progress?: number;
  updatedAt: string;
  expiresAt?: string;
}

export interface SessionFolderLocal {
  localPath: string;
  mode: SessionSyncMode;
  autoDeleteSeconds: number | null;
  trashRetentionDays: number | null;
}

export interface SharedFolder {
  id: number;
  label: string;
  status: 'accepted' | 'pending';
  proposerDevice: string;
  amProposer: boolean;
  createdAt: string;
  acceptedAt: string | null;
  peerHasLocal: boolean;
  myLocal: SessionFolderLocal | null;
  /**
   * The server names a local path this device never chose (or one that may not
   * be synced, such as the home folder): the folder stays unbound until the
   * user picks a path here.
   */
  localPathRefused?: boolean;
  /** The bound local folder cannot be found (removed, moved away, its drive unmounted): nothing syncs there. */
  localMissing?: boolean;
  files: SessionFileRow[];
}

export interface PairedDevice {
  id: string;
  name: string;
  platform: string;
  online: boolean;
  /** ISO-8601 time of the last engine update that carried rows; empty when none. */
  lastSync: string;
  pairingId: string | number;
  myDevice: string;
  status: 'accepted' | 'unpaired' | 'pending';
  requestedByMe: boolean;
  folders: SharedFolder[];
}

export interface PairRequest {
  id: string;
  pairingId: string | number;
  fromName: string;
  fromId: string;
  platform: string;
  createdAt: string;
}

export interface AccountInfo {
  email: string;
  displayName?: string;
}

export interface SessionState {
  signedIn: boolean;
  /** Signed out because the server refused the token (it expired or was ended): the user is asked to sign in again. */
  sessionExpired: boolean;
  account: AccountInfo | null;
  devices: readonly PairedDevice[];
  pendingRequests: readonly PairRequest[];
  /** Requests hidden from the floating stack until the next incoming request. */
  hiddenRequestIds: ReadonlySet<string>;
  serverConnected: boolean;
  /** This device's id; empty when the identity cannot be read. */
  deviceId: string;
  /** The device's display name (stored, else the default for the language). */
  deviceName: string;
  /** A refresh of every device runs (the toolbar's spinner). */
  refreshing: boolean;
}

export interface FolderSettings {
  localPath: string;
  mode?: SessionSyncMode;
  autoDeleteSeconds: number | null;
  trashRetentionDays: number | null;
}

/** A sign-in reply as the account form receives it. */
export interface SignInReply {
  token: string;
  user: { email: string; displayName?: string };
}

/** The session as other features see it: its state, and the actions they may start. */
export interface SessionView {
  /** Keeps the account and token of a sign-in reply; the session starts. */
  signedIn(reply: SignInReply): void;
  guestSignIn(): Promise<void>;
  /** Ends the session; the sync engine keeps its bindings. */
  signOut(): void;
  /** Shows and stores the device name; the server hears it 500 ms after the last change. */
  rename(name: string): void;
  /** The device identity was replaced (a restored backup): the session starts again. */
  identityChanged(): void;
  /** Sends a pairing request to a typed code; rejects with the text to show. */
  pairByCode(code: string): Promise<void>;
  getState(): SessionState;
  /** Calls the listener after every change; answers the disposer. */
  subscribe(listener: () => void): () => void;
  /** Reloads the pairings (and re-binds the engine). */
  loadPairings(): Promise<void>;
  /** The ICE servers for a new peer connection (remote control uses them too). */
  fetchIceServers(): Promise<IceServer[]>;
  proposeFolder(deviceId: string, label: string, localPath: string): Promise<void>;
  acceptFolder(deviceId: string, folderId: number, localPath: string): Promise<void>;
  declineFolder(deviceId: string, folderId: number): Promise<void>;
  removeFolder(deviceId: string, folderId: number): Promise<void>;
  saveFolderSettings(deviceId: string, folderId: number, settings: FolderSettings): Promise<void>;
  rebindFolder(deviceId: string, folderId: number, localPath: string): Promise<void>;
  removeDevice(deviceId: string): Promise<void>;
  forceSyncDevice(deviceId: string): Promise<void>;
  /** The default local path of a shared folder, or null (drops onto an unbound folder use it). */
  buildDefaultPath(peerId: string, label: string): Promise<string | null>;
}
