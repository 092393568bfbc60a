import { useEffect, useState } from 'react';
import type { FolderActions } from './core/folderActions';
import type { PairedDeviceView } from './core/types';
import { AddFolderDialog } from './AddFolderDialog';
import { DeviceFolderList } from './DeviceFolderList';

export interface FolderScreensProps {
  devices: readonly PairedDeviceView[];
  /** The device whose folder dialog is open, or null. */
  openDeviceId: string | null;
  onCloseDevice: () => void;
  actions: FolderActions;
  /** The path the add-folder dialog starts with. */
  defaultLocalPath?: (device: PairedDeviceView) => Promise<string | null>;
}

const logFailure = (what: string) => (error: unknown) => console.warn(`[nuvok] ${what} failed`, error);

/** The folder dialog of one device and its add-folder dialog. */
export function FolderScreens({ devices, openDeviceId, onCloseDevice, actions, defaultLocalPath }: FolderScreensProps) {
  const device = devices.find((d) => d.id === openDeviceId) ?? null;
  const [adding, setAdding] = useState(false);
  const [startPath, setStartPath] = useState<string | null>(null);

  useEffect(() => {
    if (!device) setAdding(false);
  }, [device]);

  const openAdd = () => {
    setStartPath(null);
    setAdding(true);
    if (device && defaultLocalPath) {
      defaultLocalPath(device)
        .then((p) => setStartPath(p))
        .catch(logFailure('default path'));
    }
  };

  return (
    <>
      <DeviceFolderList
        device={device}
        onClose={onCloseDevice}
        onAddFolder={openAdd}
        onAcceptFolder={(folder, path) => (device ? actions.accept(device, folder, path) : Promise.resolve())}
        onDeclineFolder={(folder) => device && actions.decline(device, folder).catch(logFailure('decline'))}
        onRemoveFolder={(folder) => device && actions.remove(device, folder).catch(logFailure('remove folder'))}
        onSaveFolder={(folder, settings) => (device ? actions.save(device, folder, settings) : Promise.resolve())}
        onRemoveDevice={() => {
          if (!device) return;
          actions.removeDevice(device).then(onCloseDevice, logFailure('remove device'));
        }}
      />
      <AddFolderDialog
        open={adding && device !== null}
        onClose={() => setAdding(false)}
        peerName={device?.name ?? ''}
        defaultLocalPath={startPath}
        onSubmit={(value) => (device ? actions.propose(device, value) : Promise.resolve())}
      />
    </>
  );
}
