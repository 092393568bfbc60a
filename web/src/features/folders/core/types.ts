// The shapes the folder screens read. They match the device list of the
// coordination session field for field, so its records are passed in as they are.
import type { FileState } from '../../../platform/hostBridge';
import type { SyncMode } from '../../../services/server';

export type { FileState, SyncMode };

export interface FolderLocalView {
  localPath: string;
  mode?: SyncMode;
  autoDeleteSeconds: number | null;
  trashRetentionDays?: number | null;
}

export interface SharedFolderView {
  id: number;
  label: string;
  status: 'accepted' | 'pending' | string;
  amProposer: boolean;
  createdAt: string;
  myLocal: FolderLocalView | null;
  /** The local folder cannot be found: sync is paused there. */
  localMissing?: boolean;
  files: readonly FileState[];
  /** Its local path was not chosen on this device (set from another device, or restored): it is not synced until one is. */
  localPathRefused?: boolean;
}

export interface PairedDeviceView {
  id: string;
  name: string;
  online: boolean;
  status?: string;
  pairingId?: string | number;
  /** This device's id as the pairing records it. */
  myDevice?: string;
  folders: readonly SharedFolderView[];
}

/** What `onSave` of the folder settings hands over. */
export interface FolderSettingsRecord {
  mode: SyncMode;
  localPath: string;
  autoDeleteSeconds: number | null;
  trashRetentionDays: number | null;
}

export type FolderKind = 'active' | 'outgoing' | 'incoming';

export function folderKind(folder: Pick<SharedFolderView, 'status' | 'amProposer'>): FolderKind {
  if (folder.status === 'accepted') return 'active';
  return folder.amProposer ? 'outgoing' : 'incoming';
}

export const modeOf = (folder: Pick<SharedFolderView, 'myLocal'>): SyncMode => folder.myLocal?.mode ?? 'send_receive';

export const localPathOf = (folder: Pick<SharedFolderView, 'myLocal'>): string | null => folder.myLocal?.localPath || null;
