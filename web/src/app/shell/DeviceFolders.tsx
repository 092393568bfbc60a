// A paired device's folder dialog and its add-folder dialog, wired to the
// coordination session. The folder environment (engine file operations and
// host bridge) comes from the main screen's folder drop area.
import { useMemo } from 'react';
import { createFolderActions, FolderScreens } from '../../features/folders';
import { useI18n } from '../../shared/i18n';
import { useConfirm } from '../../shared/kit';
import type { SessionState } from '../../shared/session/sessionState';
import { usePage } from '../pageContext';

export function DeviceFolders({ state, openDeviceId, onClose }: { state: SessionState; openDeviceId: string | null; onClose: () => void }) {
  const page = usePage();
  const { t } = useI18n();
  const confirm = useConfirm();
  const { session } = page;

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
    <FolderScreens
      devices={state.devices}
      openDeviceId={openDeviceId}
      onCloseDevice={onClose}
      actions={actions}
      defaultLocalPath={(device) => session.buildDefaultPath(device.id, 'Default')}
    />
  );
}
