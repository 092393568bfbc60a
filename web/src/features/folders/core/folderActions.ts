// The folder actions of the folder screens. The coordination session carries
// them out against the server; here they gain what the screens add: the
// refusal of a local path that overlaps another shared folder, and the
// confirmation before a folder stops syncing.
import type { Translate } from '../../../shared/i18n';
import { boundPaths, overlappingFolder } from './pathOverlap';
import type { FolderSettingsRecord, PairedDeviceView, SharedFolderView } from './types';

/** The session's folder actions, by device and folder id. */
export interface FolderSession {
  devices(): readonly PairedDeviceView[];
  proposeFolder(deviceId: string, label: string, localPath: string): Promise<void>;
  acceptFolder(deviceId: string, folderId: number, localPath: string): Promise<void>;
  declineFolder(deviceId: string, folderId: number): Promise<void>;
  removeFolder(deviceId: string, folderId: number): Promise<void>;
  saveFolderSettings(deviceId: string, folderId: number, settings: FolderSettingsRecord): Promise<void>;
  removeDevice(deviceId: string): Promise<void>;
}

export interface FolderActionDeps {
  session: FolderSession;
  t: Translate;
  toast(text: string): void;
  confirm(options: { message: string; iconTheme: 'danger' }): Promise<boolean>;
}

export interface FolderActions {
  propose(device: PairedDeviceView, input: { label: string; localPath: string }): Promise<void>;
  accept(device: PairedDeviceView, folder: SharedFolderView, localPath: string): Promise<void>;
  decline(device: PairedDeviceView, folder: SharedFolderView): Promise<void>;
  remove(device: PairedDeviceView, folder: SharedFolderView): Promise<void>;
  save(device: PairedDeviceView, folder: SharedFolderView, settings: FolderSettingsRecord): Promise<void>;
  removeDevice(device: PairedDeviceView): Promise<void>;
}

/** The failure's own text, else the fallback. */
export function errorMessage(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string' && error) return error;
  return fallback;
}

export function createFolderActions(deps: FolderActionDeps): FolderActions {
  const { session, t } = deps;
  /** Raises the refusal of a path that overlaps another shared folder of this device. */
  const refuseOverlap = (path: string, folderId: number | null) => {
    if (!path.trim()) return;
    const other = overlappingFolder(path, folderId, boundPaths(session.devices()));
    if (other) throw new Error(t('folderPathOverlap', { label: other.label }));
  };

  return {
    async propose(device, { label, localPath }) {
      refuseOverlap(localPath, null);
      await session.proposeFolder(device.id, label, localPath);
    },
    async accept(device, folder, localPath) {
      refuseOverlap(localPath, folder.id);
      await session.acceptFolder(device.id, folder.id, localPath);
    },
    decline: (device, folder) => session.declineFolder(device.id, folder.id),
    async remove(device, folder) {
      if (!(await deps.confirm({ message: t('folderRemoveConfirm'), iconTheme: 'danger' }))) return;
      await session.removeFolder(device.id, folder.id);
    },
    async save(device, folder, settings) {
      try {
        refuseOverlap(settings.localPath, folder.id);
      } catch (error) {
        deps.toast(errorMessage(error, t('toastCardSaveError')));
        throw error;
      }
      await session.saveFolderSettings(device.id, folder.id, settings);
    },
    removeDevice: (device) => session.removeDevice(device.id),
  };
}

/**
 * How the card's Files button opens a folder in the file manager. Only the
 * desktop host can (elsewhere `openFolder` does nothing); there is no opener
 * then, and the card opens the folder dialog instead.
 */
export function fileManagerOpener(bridge: { isDesktop: boolean; openFolder(path: string): Promise<void> } | null): ((path: string) => Promise<void>) | null {
  return bridge?.isDesktop ? (path) => bridge.openFolder(path) : null;
}
