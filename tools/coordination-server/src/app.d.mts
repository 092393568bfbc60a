// Types for callers written in TypeScript (tests of the page against this server).
import type { Server } from 'socket.io';

export interface AttemptLimits {
  perAccount: number;
  perAddress: number;
  windowMs: number;
}

export interface CoordinationServerOptions {
  /** Where to listen; 127.0.0.1 by default. */
  host?: string;
  port?: number;
  /** The address programs use, when it is not the listening one (a reverse proxy). */
  publicUrl?: string;
  testControls?: boolean;
  /** A store to use and keep open on close (a restart in tests); else one in `dataDir`, else in memory. */
  store?: CoordinationStore;
  /** An SQLite store in this folder, closed with the server. */
  dataDir?: string;
  allowOrigins?: string[];
  noSignup?: boolean;
  trustProxy?: boolean;
  tls?: { cert: string | Buffer; key: string | Buffer };
  /** A checked configuration file's content (ICE servers, about, releases). */
  config?: Record<string, unknown>;
  limits?: { signIn?: AttemptLimits; pairingCode?: AttemptLimits; signUp?: { perAddress: number; total: number; windowMs: number } };
  /** A session token unused this long ends; 90 by default. */
  tokenLifetimeDays?: number;
  clock?: () => number;
  /** Offers a release of this version whose installer script the server itself serves. */
  offerUpdate?: { version: string; platform?: string; mandatory?: boolean; withoutDigest?: boolean };
}

type Table<T, K> = {
  get(id: K): Promise<T | undefined>;
  put(record: T): Promise<void>;
};

export interface UserRecord { id: string; email: string; displayName?: string; passwordHash: string | null; guest: boolean }
export interface DeviceRecord { id: string; userId: string; publicKey: string; name: string; platform: string; nameIsDefault: boolean; createdAt: string }
export interface PairingRecord { id: number; from: string; to: string; status: string; createdAt: string }
export interface FolderLocalRecord { localPath: string; mode: string; autoDeleteSeconds: number | null; trashRetentionDays: number | null }
export interface FolderRecord {
  id: number; pairingId: number; label: string; proposerDevice: string; status: string; createdAt: string; acceptedAt: string | null;
  locals: Record<string, FolderLocalRecord>;
}
export interface TrustRecord { hostDeviceId: string; controllerDeviceId: string; allowUnattended: boolean; viewOnly: boolean; autoEntireScreen: boolean }
export interface SessionRecord { id: number; controllerDeviceId: string; hostDeviceId: string; status: string; startedAt: string; endedAt: string | null }

/** The store's interface (store.mjs describes every call). */
export type CoordinationStore = {
  kind: 'memory' | 'sqlite';
  file?: string;
  users: {
    get(id: string): Promise<UserRecord | undefined>;
    byEmail(email: string): Promise<UserRecord | undefined>;
    add(fields: Omit<UserRecord, 'id'>): Promise<UserRecord>;
    count(filter: { guest: boolean }): Promise<number>;
  };
  tokens: {
    get(hash: string): Promise<{ userId: string; lastUsedAt: string } | undefined>;
    add(hash: string, userId: string, at: string): Promise<void>;
    touch(hash: string, at: string): Promise<void>;
    remove(hash: string): Promise<void>;
    removeUnusedSince(at: string): Promise<void>;
  };
  devices: Table<DeviceRecord, string> & { remove(id: string): Promise<void>; ofUser(userId: string): Promise<DeviceRecord[]> };
  pairings: Table<PairingRecord, number> & {
    between(a: string, b: string): Promise<PairingRecord | undefined>;
    involving(deviceId: string): Promise<PairingRecord[]>;
    add(fields: Omit<PairingRecord, 'id'>): Promise<PairingRecord>;
    remove(id: number): Promise<void>;
  };
  folders: Table<FolderRecord, number> & {
    ofPairing(pairingId: number): Promise<FolderRecord[]>;
    add(fields: Omit<FolderRecord, 'id'>): Promise<FolderRecord>;
    remove(id: number): Promise<void>;
    removeOfPairing(pairingId: number): Promise<void>;
  };
  trust: {
    get(hostId: string, controllerId: string): Promise<TrustRecord | undefined>;
    ofHost(hostId: string): Promise<TrustRecord[]>;
    put(record: TrustRecord): Promise<void>;
    removeBetween(a: string, b: string): Promise<void>;
    removeFor(deviceId: string): Promise<void>;
  };
  sessions: Table<SessionRecord, number> & {
    add(fields: Omit<SessionRecord, 'id'>): Promise<SessionRecord>;
    endBetween(a: string, b: string, endedAt: string): Promise<void>;
  };
  check(): Promise<void>;
  reset(): Promise<void>;
  close(): Promise<void>;
  [key: string]: unknown;
};

export interface CoordinationServer {
  port: number;
  url: string;
  publicUrl: string;
  store: CoordinationStore;
  io: Server;
  live: { socketCount(deviceId: string): number; isOnline(deviceId: string): boolean };
  close(): Promise<void>;
}

export function startCoordinationServer(options?: CoordinationServerOptions): Promise<CoordinationServer>;
