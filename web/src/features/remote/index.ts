// Remote control as the rest of the page sees it.
export { RemoteControl, type RemoteControlDeps, type RemoteViewState, type RemoteToast, type KnownDevice } from './core/remoteControl';
export { createRemoteControl, type RemoteControlParts } from './createRemoteControl';
export { qualityBitrates, type Quality } from './core/quality';
export { RemoteDeviceGrid, type RemoteDeviceGridProps } from './RemoteDeviceGrid';
export { RemoteOverlays } from './RemoteOverlays';
export { RemoteControlSettings } from './RemoteControlSettings';
export { RemoteOptionsDialog, type RemoteOptionsDialogProps } from './RemoteOptionsDialog';
export { SETTINGS_CHANGED_EVENT as REMOTE_SETTINGS_CHANGED_EVENT } from './core/settingsStore';
