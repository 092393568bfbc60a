// Types for callers written in TypeScript (tests of the page against this server).
import type { Server } from 'socket.io';

export interface CoordinationServerOptions {
  port?: number;
  testControls?: boolean;
  store?: CoordinationStore;
  allowOrigins?: string[];
  /** Offers a release of this version whose installer script the server itself serves. */
  offerUpdate?: { version: string; platform?: string; mandatory?: boolean; withoutDigest?: boolean };
}

export type CoordinationStore = {
  users: Map<string, { id: string; email: string; displayName?: string; passwordHash: string | null; guest: boolean }>;
  tokens: Map<string, string>;
  devices: Map<string, { id: string; userId: string; publicKey: string; name: string; platform: string; nameIsDefault: boolean; createdAt: string }>;
  pairings: Map<number, { id: number; from: string; to: string; status: string; createdAt: string }>;
  sessions: Map<number, { id: number; controllerDeviceId: string; hostDeviceId: string; status: string }>;
  [key: string]: unknown;
};

export interface CoordinationServer {
  port: number;
  url: string;
  store: CoordinationStore;
  io: Server;
  live: { socketCount(deviceId: string): number; isOnline(deviceId: string): boolean };
  close(): Promise<void>;
}

export function startCoordinationServer(options?: CoordinationServerOptions): Promise<CoordinationServer>;
