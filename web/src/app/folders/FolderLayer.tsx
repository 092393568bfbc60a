// Connects the folder feature to the main screen: the folder environment and
// the drop targets around the screen, the folder dialogs, the drop handler and
// the file manager's send-to entries.
import { useCallback, useMemo, type ReactNode } from 'react';
import {
  FolderEnvProvider,
  FolderScreens,
  createFolderActions,
  fileManagerOpener,
  handleFolderDrop,
  useContextMenuDrops,
  useContextMenuEnabled,
  useContextMenuSync,
  type FolderSession,
  type PairedDeviceView,
} from '../../features/folders';
import { useI18n } from '../../shared/i18n';
import { DropTargetProvider } from '../../shared/dropTargets';
import { systemClock } from '../../shared/lib/clock';
import { pageStorage } from '../../shared/lib/storage';
import { useConfirm } from '../../shared/kit';
import { usePage } from '../pageContext';
import { createFolderEnv } from './folderEnv';

/** What the coordination session gives the folder screens. */
export interface FolderSessionSource extends FolderSession {
  loadPairings(): Promise<void>;
  buildDefaultPath(peerId: string, label: string): Promise<string | null>;
  ownDeviceId(): string;
}

export interface FolderLayerProps {
  devices: readonly PairedDeviceView[];
  session: FolderSessionSource | null;
  openDeviceId: string | null;
  onCloseDevice: () => void;
  children?: ReactNode;
}

export function FolderLayer({ devices, session, openDeviceId, onCloseDevice, children }: FolderLayerProps) {
  const page = usePage();
  const { t } = useI18n();
  const confirm = useConfirm();
  const storage = useMemo(() => pageStorage(), []);
  const env = useMemo(() => createFolderEnv(page), [page]);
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

  const actions = useMemo(
    () =>
      session
        ? createFolderActions({ session, t, toast, confirm: (o) => confirm(o) })
        : null,
    [session, t, toast, confirm],
  );

  const onDrop = useCallback(
    (folderId: number, paths: string[], files: File[]) => {
      if (!session) return;
      void handleFolderDrop(
        {
          devices: () => session.devices(),
          ownDeviceId: () => session.ownDeviceId(),
          buildDefaultPath: (deviceId, label) => session.buildDefaultPath(deviceId, label),
          recordPath: (id, locals) => page.api.updateFolderLocal(id, locals),
          reload: () => session.loadPairings(),
          copyPaths: page.bridge?.isDesktop ? (targetFolder, sources) => page.bridge!.copyFilesToFolder({ targetFolder, sources }) : null,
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
        {actions && (
          <FolderScreens
            devices={devices}
            openDeviceId={openDeviceId}
            onCloseDevice={onCloseDevice}
            actions={actions}
          />
        )}
      </DropTargetProvider>
    </FolderEnvProvider>
  );
}

/**
 * The card's Files button: the folder in the file manager where the host can
 * open one, else the folder dialog.
 */
export function useFilesButton(openDialog: (deviceId: string) => void) {
  const { bridge } = usePage();
  return useCallback(
    (device: PairedDeviceView, localPath: string | null) => {
      const open = fileManagerOpener(bridge);
      if (open && localPath) {
        open(localPath).catch((error) => console.error('[nuvok] openFolder failed', error));
        return;
      }
      openDialog(device.id);
    },
    [bridge, openDialog],
  );
}
