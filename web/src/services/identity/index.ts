export { base32Encode, deviceIdFromPublicKey } from './base32';
export {
  loadIdentity,
  bootstrapDeviceKey,
  setDeviceSecret,
  identityFromSecret,
  SECRET_KEY,
  INVALID_SECRET,
  type IdentityRecord,
} from './identity';
export {
  deriveBackupKey,
  buildBackupPayload,
  exportIdentityBackup,
  readIdentityBackup,
  applyIdentityBackup,
  backupFileName,
  type BackupPayload,
  type BackupEnv,
  type BackupErrorCode,
  type IdentityBackupFile,
} from './backup';
export { defaultIdentityEnv, type IdentityEnv } from './env';
export { loadPinModule, drawSixDigitPin, PIN_KEY } from './pinLoader';
