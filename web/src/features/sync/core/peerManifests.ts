import type { Manifest } from './types';

const pairKey = (deviceId: string, folderId: number) => `${deviceId}:${folderId}`;

/** The last manifest each peer sent for each folder. */
export class PeerManifests {
  private byPair = new Map<string, Manifest>();

  /** Empty when none arrived. */
  get(deviceId: string, folderId: number): Manifest {
    return this.byPair.get(pairKey(deviceId, folderId)) ?? [];
  }

  set(deviceId: string, folderId: number, manifest: Manifest): void {
    this.byPair.set(pairKey(deviceId, folderId), manifest);
  }

  dropPeer(deviceId: string): void {
    for (const k of [...this.byPair.keys()]) if (k.startsWith(deviceId + ':')) this.byPair.delete(k);
  }
}
