// The folder feature as the app sees it: the folder dialogs, the file list,
// the drop handler, the send-to entries and the actions behind them.
export { FolderScreens, type FolderScreensProps } from './FolderScreens';
export { DeviceFolderList, type DeviceFolderListProps } from './DeviceFolderList';
export { AddFolderDialog, type AddFolderDialogProps } from './AddFolderDialog';
export { FolderEnvProvider, type FolderEnv } from './folderEnv';
export { useContextMenuDrops, useContextMenuEnabled, useContextMenuSync } from './useContextMenu';
export { createFolderActions, fileManagerOpener, type FolderActions, type FolderActionDeps, type FolderSession } from './core/folderActions';
export { handleFolderDrop, type FolderDropDeps } from './core/folderDrop';
export { copyFilesIntoFolder, type CopyDeps, type CopyProgress, type CopyResult, type SourceFile } from './core/copyIntoFolder';
export { buildContextMenuTargets } from './core/contextMenuTargets';
export { formatCountdown } from './core/formatCountdown';
export type { PairedDeviceView, SharedFolderView, FolderSettingsRecord, FolderLocalView } from './core/types';
