// Operations that the browser and mobile hosts answer without doing anything.
import type { HostBridge } from '../hostBridge';

export function hostWithoutDesktop(defaultPathError: string): Pick<
  HostBridge,
  | 'minimize'
  | 'toggleMaximize'
  | 'close'
  | 'openFolder'
  | 'getDefaultSyncPath'
  | 'copyFilesToFolder'
  | 'isRunOnStartup'
  | 'setRunOnStartup'
  | 'registerContextMenu'
  | 'unregisterContextMenu'
  | 'onContextMenuDrop'
> {
  return {
    minimize: () => {},
    toggleMaximize: () => {},
    close: () => {},
    openFolder: async () => {},
    getDefaultSyncPath: async () => {
      throw new Error(defaultPathError);
    },
    copyFilesToFolder: async () => 0,
    isRunOnStartup: async () => false,
    setRunOnStartup: async () => {},
    registerContextMenu: async () => {},
    unregisterContextMenu: async () => {},
    onContextMenuDrop: () => () => {},
  };
}
