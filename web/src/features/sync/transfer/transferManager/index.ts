// Transfers between peers: one manager built from small parts (scheduling,
// receiving and serving chunks, placement, half copies, name clashes, outcomes,
// announcements), with the figures that pace it.
export { TransferManager } from './transferManager';
export {
  SLOTS_PER_FOLDER,
  CHUNKS_IN_FLIGHT,
  CHUNKS_PER_FOLDER,
  WRITES_AT_ONCE,
  STALL_MS,
  HASH_RETRY_DELAY_MS,
  MAX_HASH_ATTEMPTS,
  ANNOUNCE_QUIET_MS,
  ANNOUNCE_MAX_WAIT_MS,
  type TransferLinks,
  type TransferDeps,
} from './transferDeps';
export type { DownloadMeta } from './downloadState';
