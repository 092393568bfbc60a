// Which folder was last chosen for each paired device. The folder dialog and the
// device card both read it; the card also drops files into that folder.
import type { KeyValueStorage } from './storage';

export const ACTIVE_FOLDERS_KEY = 'nuvok.activeFolderByDevice.v1';
export const ACTIVE_FOLDER_EVENT = 'nuvok:activeFolderChanged';

/** Fires and follows the page-wide "changed" event. */
export interface ChangeSignal {
  fire(): void;
  subscribe(callback: () => void): () => void;
}

export function windowChangeSignal(name: string): ChangeSignal {
  return {
    fire() {
      if (typeof window !== 'undefined') window.dispatchEvent(new Event(name));
    },
    subscribe(callback) {
      if (typeof window === 'undefined') return () => {};
      window.addEventListener(name, callback);
      return () => window.removeEventListener(name, callback);
    },
  };
}

export type ActiveFolders = Record<string, number>;

export interface ActiveFolderMemory {
  readActiveFolders(): ActiveFolders;
  writeActiveFolders(value: ActiveFolders): void;
  getActiveFolder(deviceId: string): number | null;
  setActiveFolder(deviceId: string, folderId: number | null): void;
  subscribeActiveFolders(callback: () => void): () => void;
}

export function createActiveFolderMemory(storage: KeyValueStorage, signal: ChangeSignal): ActiveFolderMemory {
  const read = (): ActiveFolders => {
    try {
      const raw = storage.getItem(ACTIVE_FOLDERS_KEY);
      if (!raw) return {};
      const parsed: unknown = JSON.parse(raw);
      return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as ActiveFolders) : {};
    } catch {
      return {};
    }
  };
  const write = (value: ActiveFolders) => {
    try {
      storage.setItem(ACTIVE_FOLDERS_KEY, JSON.stringify(value));
    } catch {
      // Storage refused: the choice is only lost.
    }
    signal.fire();
  };
  return {
    readActiveFolders: read,
    writeActiveFolders: write,
    getActiveFolder(deviceId) {
      const value = read()[deviceId];
      return typeof value === 'number' && Number.isFinite(value) ? value : null;
    },
    setActiveFolder(deviceId, folderId) {
      const all = read();
      const has = Object.prototype.hasOwnProperty.call(all, deviceId);
      if (folderId === null) {
        if (!has) return;
        delete all[deviceId];
      } else {
        if (has && all[deviceId] === folderId) return;
        all[deviceId] = folderId;
      }
      write(all);
    },
    subscribeActiveFolders: (callback) => signal.subscribe(callback),
  };
}
