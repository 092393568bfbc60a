// Connects the folder feature to the main screen: the folder environment and
// the drop targets around the screen, and the file manager's send-to entries.
import { useCallback, useMemo, useSyncExternalStore, type ReactNode } from 'react';
import { FolderEnvProvider, handleFolderDrop, useContextMenuDrops, useContextMenuEnabled, useContextMenuSync } from '../../features/folders';
import { useI18n } from '../../shared/i18n';
import { DropTargetProvider } from '../../shared/dropTargets';
import { systemClock } from '../../shared/lib/clock';
import { pageStorage } from '../../shared/lib/storage';
import type { SessionView } from '../../shared/session/sessionState';
import { usePage } from '../pageContext';
import { createFolderEnv } from './folderEnv';

function useSessionDevices(session: SessionView) {
  return useSyncExternalStore(
    (changed) => session.subscribe(changed),
    () => session.getState().devices,
    () => session.getState().devices,
  );
}

/** The folder environment and the drop targets for everything inside. */
export function FolderDropArea({ children }: { children?: ReactNode }) {
  const page = usePage();
  const { t } = useI18n();
  const session = page.session;
  const env = useMemo(() => createFolderEnv(page), [page]);
  const toast = useCallback((text: string) => page.notices.showToast(text), [page]);

  const onDrop = useCallback(
    (folderId: number, paths: string[], files: File[]) => {
      void handleFolderDrop(
        {
          devices: () => session.getState().devices,
          ownDeviceId: () => session.getState().deviceId,
          buildDefaultPath: (deviceId, label) => session.buildDefaultPath(deviceId, label),
          recordPath: (id, locals) => page.api.updateFolderLocal(id, locals),
          reload: () => session.loadPairings(),
          copyPaths: page.bridge?.isDesktop ? (targetFolder, sources, createMissing) => page.bridge!.copyFilesToFolder({ targetFolder, sources, createMissing }) : null,
          copyFiles: (path, list) => env.copyFiles(path, list),
          afterCopy: async (deviceId, path) => {
            if (page.headless.isHeadless()) await page.headless.api.forceSync(deviceId);
            else await page.sync.notifyFolderChanged(path);
          },
          toast,
          t,
        },
        folderId,
        paths,
        files,
      );
    },
    [session, page, env, toast, t],
  );

  return (
    <FolderEnvProvider value={env}>
      <DropTargetProvider bridge={page.bridge} onDrop={onDrop}>
        {children}
      </DropTargetProvider>
    </FolderEnvProvider>
  );
}

/** Keeps the send-to entries registered and turns sends into one notice. */
export function FolderBackground() {
  const page = usePage();
  const storage = useMemo(() => pageStorage(), []);
  const devices = useSessionDevices(page.session);
  const toast = useCallback((text: string) => page.notices.showToast(text), [page]);
  const enabled = useContextMenuEnabled(storage);
  useContextMenuSync(page.bridge, devices, enabled, storage);
  useContextMenuDrops({
    bridge: page.bridge,
    devices,
    clock: systemClock,
    headless: page.headless.isHeadless(),
    notifyFolderChanged: (path) => void page.sync.notifyFolderChanged(path).catch((e) => console.warn('[nuvok] notify failed', e)),
    toast,
  });
  return null;
}
