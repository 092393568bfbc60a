// The sync feature as the rest of the page sees it.
export { SyncEngine, type EngineDeps, type UpdateCallback } from './core/engine';
export { createSyncEngine, webStorageKv } from './createSyncEngine';
export { IndexedDbRecords } from './indexedDbRecords';
export type { FileState, FileStatus, FolderBinding, SyncMode, Manifest, ManifestEntry } from './core/types';
export { isInternalPath } from './core/internalPaths';
