export { SettingsDialog, type SettingsDialogProps, type SettingsTab } from './SettingsDialog';
export type { BackupActions } from './BackupPanel';
export { sessionActions, type AccountApi, type SessionActions, type SignedInAccount } from './core/session';
export { takeLoginParam } from './core/connection';
