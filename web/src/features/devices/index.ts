// Devices and pairing: the coordination session, the device list and the pairing screens.
export { CoordinationSession, type SessionDeps, type SessionEngine, type SessionBinding } from './core/session';
export { buildDefaultPath, folderNameOf } from './core/defaultPath';
export { normalizePairCode } from './core/records';
