// What the coordination session is given: the server API, storage, identity,
// the sync engine it drives, signaling, the headless host, notices and a clock.
import type { ServerApi } from '../../../../services/server';
import type { DispatchContext, SignalingHandlers } from '../../../../services/signaling';
import type { Clock } from '../../../../shared/lib/clock';
import type { PageNotices } from '../../../../shared/lib/notices';
import type { IceServer } from '../../../../shared/lib/rtc';
import type { KeyValueStorage } from '../../../../shared/lib/storage';
import type { SessionFileRow } from '../../../../shared/session/sessionState';
import type { DefaultPathHost } from '../defaultPath';

export interface SessionBinding {
  folderId: number;
  localPath: string;
  mode: 'send_receive' | 'send_only' | 'receive_only';
  autoDeleteSeconds: number | null;
  trashRetentionDays: number | null;
}

/** The sync engine as the session drives it. */
export interface SessionEngine {
  init(localId: string, onUpdate: (deviceId: string, folderId: number, rows: SessionFileRow[]) => void): void;
  setIceServers(list: IceServer[]): void;
  connectPeer(deviceId: string): void;
  disconnectPeer(deviceId: string): void;
  setDeviceFolders(deviceId: string, bindings: SessionBinding[]): void;
  forceSync(deviceId?: string): Promise<boolean>;
  /** Told when a bound folder is found missing, and when it is back. */
  onFolderHealth?: (localPath: string, ok: boolean) => void;
  /** Told when a version no other device held is replaced by a newer one and kept in the folder's trash (at `trashPath` in it). */
  onVersionKept?: (localPath: string, path: string, trashPath: string) => void;
}

export interface SessionDeps {
  api: Pick<
    ServerApi,
    | 'registerDevice'
    | 'getPairings'
    | 'requestPairing'
    | 'acceptPairing'
    | 'declinePairing'
    | 'unpair'
    | 'proposeFolder'
    | 'acceptFolder'
    | 'declineFolder'
    | 'updateFolderLocal'
    | 'removeFolder'
    | 'getIceConfig'
    | 'guestLogin'
    | 'logout'
  >;
  storage: KeyValueStorage;
  /** This device's identity; null when it cannot be read. */
  identity(): { deviceId: string; publicKeyHex: string } | null;
  engine: SessionEngine;
  connectSignaling(token: string, deviceId: string, handlers: SignalingHandlers, context: () => DispatchContext): void;
  closeSignaling(): void;
  sendDeviceRename(name: string): void;
  /** The headless host's sync, when the page is served by one. */
  headless: {
    isHeadless(): boolean;
    forceSync(peerId?: string): Promise<boolean>;
    folderFiles(peerId: string, folderId: number): Promise<SessionFileRow[]>;
  };
  host: DefaultPathHost;
  notices: PageNotices;
  /** A dictionary text in the current language. */
  text(key: string, values?: Record<string, string | number>): string;
  lang(): string;
  userAgent: string;
  clock: Clock;
  checkHealth(): Promise<boolean>;
  /** Registers for the browser's online/offline events; answers the disposer. */
  onConnectivity?(listener: (online: boolean) => void): () => void;
  /** A pairing ended: what else the page keeps for that device (remote-control sessions and options) goes. */
  onPairingEnded?(deviceId: string): void;
  /** ICE servers when the server gives none (a build setting; empty against the local server). */
  iceFallback: IceServer[];
  logger?: Pick<Console, 'error' | 'warn' | 'log'>;
}

export type SessionLog = Pick<Console, 'error' | 'warn' | 'log'>;

export const errorText = (error: unknown) => (error instanceof Error && error.message ? error.message : String(error));
