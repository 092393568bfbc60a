// The list of private folders kept in web storage; it carries only their labels.
import { isMobileFolderPath } from './webPaths';

export const MOBILE_FOLDERS_KEY = 'nuvok.opfs.folders';

export interface MobileFolderEntry {
  syntheticPath: string;
  label: string;
  createdAt: number;
}

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function readMobileFolders(storage: StorageLike | undefined): MobileFolderEntry[] {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(MOBILE_FOLDERS_KEY) ?? '[]');
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(
      (e): e is MobileFolderEntry =>
        !!e && typeof e === 'object' && typeof e.syntheticPath === 'string' && isMobileFolderPath(e.syntheticPath),
    );
  } catch {
    return [];
  }
}

export function writeMobileFolders(storage: StorageLike | undefined, entries: MobileFolderEntry[]): void {
  if (!storage) throw new Error('no web storage');
  storage.setItem(MOBILE_FOLDERS_KEY, JSON.stringify(entries));
}
