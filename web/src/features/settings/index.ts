export { SettingsDialog, type SettingsDialogProps, type SettingsTab } from './SettingsDialog';
export type { BackupActions } from './BackupPanel';
export {
  DeviceRenamer,
  restSessionActions,
  storedAccount,
  DEVICE_NAME_KEY,
  type SessionActions,
  type SignedInAccount,
} from './core/session';
export { takeLoginParam } from './core/connection';
