// What the folder screens need from the page, handed in once by the app.
import { createContext, useContext } from 'react';
import type { HostBridge } from '../../platform/hostBridge';
import type { ActiveFolderMemory } from '../../shared/lib/activeFolders';
import type { Clock } from '../../shared/lib/clock';
import type { CopyProgress, CopyResult, SourceFile } from './core/copyIntoFolder';

export interface FolderEnv {
  bridge: HostBridge | null;
  clock: Clock;
  activeFolders: ActiveFolderMemory;
  copyFiles(folderPath: string, files: SourceFile[], progress?: (p: CopyProgress) => void): Promise<CopyResult>;
  /** Moves a file to the folder's trash (or deletes it without one) and keeps the index right. */
  deleteFile(folderPath: string, relativePath: string, trashRetentionDays: number | null): Promise<void>;
  /** Tells the sync engine (or the headless host) that files of the folder changed. */
  folderChanged(folderPath: string): Promise<void>;
  isPrivateFolder(folderPath: string): boolean;
  /** Hands a file of a private (mobile) folder to the user. */
  downloadPrivateFile?(folderPath: string, relativePath: string, name: string): Promise<void>;
  /** The mobile host makes private folders; elsewhere absent. */
  mobileFolders?: { pickFolder(): Promise<string | null>; nameFolder(path: string, label: string): void };
  alert(text: string): void;
}

const FolderEnvContext = createContext<FolderEnv | null>(null);

export const FolderEnvProvider = FolderEnvContext.Provider;

export function useFolderEnv(): FolderEnv {
  const env = useContext(FolderEnvContext);
  if (!env) throw new Error('folder screens need a FolderEnvProvider');
  return env;
}
