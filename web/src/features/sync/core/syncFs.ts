import type { HostBridge } from '../../../platform/hostBridge';

export type { ChunkBytesWrite, ChunkRequest, ChunkWrite, FilePlacement, PlacementResult, FileReference as FileRef, FolderChange, RenameRequest } from '../../../platform/hostBridge';

/**
 * The host bridge's file operations as the sync engine uses them. Any of
 * them may be missing on some host; callers test for presence first.
 */
export type SyncFs = Partial<
  Pick<HostBridge, 'getFiles' | 'readFileChunk' | 'writeFileChunk' | 'readFileChunkBytes' | 'writeFileChunkBytes' | 'placeFile' | 'deleteFile' | 'hashFile' | 'renameFile' | 'watchFolder' | 'unwatchFolder' | 'onFolderChange' | 'ownDataPaths'>
>;

/** Stand-in when the page has no host bridge at all. */
export const emptySyncFs: SyncFs = {
  getFiles: async () => [],
  watchFolder: () => {},
  unwatchFolder: () => {},
  onFolderChange: () => () => {},
};
