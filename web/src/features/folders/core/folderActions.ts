// The folder actions of the folder screens, carried out against the coordination
// server. Each needs its device (and folder) in the current list; after every
// success the pairings are loaded again, which re-binds the sync engine.
import type { FolderLocalsUpdate, FolderAcceptance, FolderProposal, PairingId } from '../../../services/server';
import type { Translate } from '../../../shared/i18n';
import { boundPaths, overlappingFolder } from './pathOverlap';
import type { FolderSettingsRecord, PairedDeviceView, SharedFolderView } from './types';

export interface FolderServer {
  proposeFolder(pairingId: PairingId, proposal: FolderProposal): Promise<unknown>;
  acceptFolder(folderId: number, acceptance: FolderAcceptance): Promise<unknown>;
  declineFolder(folderId: number, deviceId: string): Promise<unknown>;
  removeFolder(folderId: number, deviceId: string): Promise<unknown>;
  updateFolderLocal(folderId: number, locals: FolderLocalsUpdate): Promise<unknown>;
  unpair(pairingId: PairingId, deviceId: string): Promise<unknown>;
}

export interface FolderActionDeps {
  server: FolderServer;
  ownDeviceId(): string;
  devices(): readonly PairedDeviceView[];
  reload(): Promise<void>;
  toast(text: string): void;
  t: Translate;
  confirm(options: { message: string; iconTheme: 'danger' }): Promise<boolean>;
  /** The headless host syncs a device when told to. */
  hostSync?: (deviceId: string) => Promise<void>;
  warn(...args: unknown[]): void;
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
  const { server, t } = deps;
  const current = (device: PairedDeviceView) => deps.devices().find((d) => d.id === device.id) ?? null;
  const withFolder = (device: PairedDeviceView, folder: SharedFolderView) => {
    const d = current(device);
    return d && d.folders.some((f) => f.id === folder.id) ? d : null;
  };
  const ownDevice = (device: PairedDeviceView) => device.myDevice || deps.ownDeviceId();
  const reload = () => deps.reload().catch((error) => deps.warn('[nuvok] reloading pairings failed', error));
  const hostSync = async (deviceId: string) => {
    if (!deps.hostSync) return;
    await deps.hostSync(deviceId).catch((error) => deps.warn('[nuvok] host sync failed', error));
  };
  /** Raises the refusal of a path that overlaps another shared folder of this device. */
  const refuseOverlap = (path: string, folderId: number | null) => {
    const other = overlappingFolder(path, folderId, boundPaths(deps.devices()));
    if (other) throw new Error(t('folderPathOverlap', { label: other.label }));
  };

  return {
    async propose(device, { label, localPath }) {
      const d = current(device);
      if (!d || d.pairingId === undefined) return;
      refuseOverlap(localPath, null);
      await server.proposeFolder(d.pairingId, { proposerDevice: ownDevice(d), label, localPath });
      await hostSync(d.id);
      deps.toast(t('toastFolderProposed'));
      await reload();
    },
    async accept(device, folder, localPath) {
      const d = withFolder(device, folder);
      if (!d) return;
      refuseOverlap(localPath, folder.id);
      await server.acceptFolder(folder.id, { deviceId: ownDevice(d), localPath });
      await hostSync(d.id);
      deps.toast(t('toastFolderAccepted'));
      await reload();
    },
    async decline(device, folder) {
      const d = withFolder(device, folder);
      if (!d) return;
      try {
        await server.declineFolder(folder.id, ownDevice(d));
      } catch (error) {
        deps.toast(errorMessage(error, t('folderActionError')));
        return;
      }
      await reload();
    },
    async remove(device, folder) {
      const d = withFolder(device, folder);
      if (!d) return;
      if (!(await deps.confirm({ message: t('folderRemoveConfirm'), iconTheme: 'danger' }))) return;
      try {
        await server.removeFolder(folder.id, ownDevice(d));
      } catch (error) {
        deps.toast(errorMessage(error, t('folderActionError')));
        return;
      }
      deps.toast(t('toastFolderRevoked'));
      await reload();
    },
    async save(device, folder, settings) {
      const d = withFolder(device, folder);
      if (!d) return;
      try {
        if (settings.localPath.trim()) refuseOverlap(settings.localPath, folder.id);
        await server.updateFolderLocal(folder.id, { deviceId: ownDevice(d), ...settings });
      } catch (error) {
        deps.toast(errorMessage(error, t('toastCardSaveError')));
        throw error;
      }
      await hostSync(d.id);
      deps.toast(t('toastCardSaved'));
      await reload();
    },
    async removeDevice(device) {
      const d = current(device);
      if (!d || d.pairingId === undefined) return;
      try {
        await server.unpair(d.pairingId, deps.ownDeviceId());
      } catch (error) {
        deps.toast(errorMessage(error, t('toastDeviceRemoveError')));
        return;
      }
      deps.toast(t('toastDeviceRemoved'));
      await reload();
    },
  };
}

/**
 * The card's Files button opens the folder in the file manager only where a
 * host can do that (the desktop); elsewhere it opens the folder dialog.
 */
export function filesButtonOpensFolder(bridge: { isDesktop: boolean } | null, localPath: string | null | undefined): boolean {
  return !!bridge?.isDesktop && !!localPath;
}
