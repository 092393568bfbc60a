import { normalizeFolderPath } from './folderPaths';
import type { FolderBinding } from './types';

const modeOf = (b: FolderBinding) => b.mode || 'send_receive';
export const sameMode = (a: FolderBinding, b: FolderBinding): boolean => modeOf(a) === modeOf(b);
export const maySend = (b: FolderBinding | undefined): boolean => !!b && modeOf(b) !== 'receive_only';
export const mayReceive = (b: FolderBinding | undefined): boolean => !!b && modeOf(b) !== 'send_only';

/** Which folders each paired device shares with this one, and where they live here. */
export class FolderBindings {
  private byDevice = new Map<string, FolderBinding[]>();

  /** The device's bindings; the list it had before. */
  set(deviceId: string, list: FolderBinding[]): FolderBinding[] {
    const old = this.of(deviceId);
    this.byDevice.set(deviceId, list);
    return old;
  }

  of(deviceId: string): FolderBinding[] {
    return this.byDevice.get(deviceId) ?? [];
  }

  has(deviceId: string): boolean {
    return this.of(deviceId).length > 0;
  }

  /** Devices with at least one binding. */
  devices(): string[] {
    return [...this.byDevice].filter(([, l]) => l.length > 0).map(([d]) => d);
  }

  get(deviceId: string, folderId: number): FolderBinding | undefined {
    return this.of(deviceId).find((b) => b.folderId === folderId);
  }

  localPathOf(deviceId: string, folderId: number): string | undefined {
    return this.get(deviceId, folderId)?.localPath ?? undefined;
  }

  maySend(deviceId: string, folderId: number): boolean {
    return maySend(this.get(deviceId, folderId));
  }

  mayReceive(deviceId: string, folderId: number): boolean {
    return mayReceive(this.get(deviceId, folderId));
  }

  /** Every device's binding of a local folder, paths compared loosely. */
  forPath(path: string): Array<[string, FolderBinding]> {
    const want = normalizeFolderPath(path);
    const out: Array<[string, FolderBinding]> = [];
    for (const [d, list] of this.byDevice) for (const b of list) if (b.localPath && normalizeFolderPath(b.localPath) === want) out.push([d, b]);
    return out;
  }

  /** Each local path once, with the first binding that names it. */
  distinctFolders(): Array<[string, FolderBinding]> {
    const seen = new Map<string, [string, FolderBinding]>();
    for (const [d, list] of this.byDevice) for (const b of list) if (b.localPath && !seen.has(b.localPath)) seen.set(b.localPath, [d, b]);
    return [...seen.values()];
  }
}
