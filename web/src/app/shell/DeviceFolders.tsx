// A paired device's folder dialog and its add-folder dialog, wired to the
// coordination session, the sync engine and the host bridge.
import { useMemo } from 'react';
import { copyFilesIntoFolder, createFolderActions, FolderEnvProvider, FolderScreens, type FolderEnv } from '../../features/folders';
import { useI18n } from '../../shared/i18n';
import { createActiveFolderMemory, windowChangeSignal, ACTIVE_FOLDER_EVENT } from '../../shared/lib/activeFolders';
import { systemClock } from '../../shared/lib/clock';
import { pageStorage } from '../../shared/lib/storage';
import { useConfirm } from '../../shared/kit';
import type { SessionState } from '../../shared/session/sessionState';
import { usePage } from '../pageContext';

const MOBILE_PREFIX = 'nuvok-opfs://';

export function DeviceFolders({ state, openDeviceId, onClose }: { state: SessionState; openDeviceId: string | null; onClose: () => void }) {
  const page = usePage();
  const { t } = useI18n();
  const confirm = useConfirm();
  const { session, bridge, sync } = page;

  const env = useMemo<FolderEnv>(
    () => ({
      bridge,
      clock: systemClock,
      activeFolders: createActiveFolderMemory(pageStorage(), windowChangeSignal(ACTIVE_FOLDER_EVENT)),
      copyFiles: (folderPath, files, progress) =>
        copyFilesIntoFolder({ bridge, uniqueTag: () => Math.random().toString(36).slice(2, 10) }, folderPath, files, progress),
      deleteFile: (folderPath, relativePath, trashRetentionDays) => sync.deleteFileFromFolder(folderPath, relativePath, trashRetentionDays),
      folderChanged: (folderPath) => sync.notifyFolderChanged(folderPath),
      isPrivateFolder: (folderPath) => folderPath.startsWith(MOBILE_PREFIX),
      alert: (text) => window.alert(text),
    }),
    [bridge, sync],
  );
  const actions = useMemo(
    () =>
      createFolderActions({
        session: {
          devices: () => session.getState().devices,
          proposeFolder: (d, label, path) => session.proposeFolder(d, label, path),
          acceptFolder: (d, f, path) => session.acceptFolder(d, f, path),
          declineFolder: (d, f) => session.declineFolder(d, f),
          removeFolder: (d, f) => session.removeFolder(d, f),
          saveFolderSettings: (d, f, settings) => session.saveFolderSettings(d, f, settings),
          removeDevice: (d) => session.removeDevice(d),
        },
        t,
        toast: (text) => page.notices.showToast(text),
        confirm,
      }),
    [session, t, page.notices, confirm],
  );

  return (
    <FolderEnvProvider value={env}>
      <FolderScreens
        devices={state.devices}
        openDeviceId={openDeviceId}
        onCloseDevice={onClose}
        actions={actions}
        defaultLocalPath={(device) => session.buildDefaultPath(device.id, 'Default')}
      />
    </FolderEnvProvider>
  );
}
