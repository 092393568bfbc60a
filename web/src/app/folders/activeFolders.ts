// The page's one active-folder memory, shared by the folder dialog and the cards.
import { useCallback, useSyncExternalStore } from 'react';
import { ACTIVE_FOLDER_EVENT, createActiveFolderMemory, windowChangeSignal, type ActiveFolderMemory } from '../../shared/lib/activeFolders';
import { pageStorage } from '../../shared/lib/storage';

let memory: ActiveFolderMemory | null = null;

export function activeFolderMemory(): ActiveFolderMemory {
  if (!memory) memory = createActiveFolderMemory(pageStorage(), windowChangeSignal(ACTIVE_FOLDER_EVENT));
  return memory;
}

/** The remembered folder of each device, re-read when it changes. */
export function useActiveFolderOf(): (deviceId: string) => number | null {
  const m = activeFolderMemory();
  const raw = useSyncExternalStore(m.subscribeActiveFolders, () => JSON.stringify(m.readActiveFolders()), () => '{}');
  return useCallback((deviceId: string) => m.getActiveFolder(deviceId), [m, raw]);
}
