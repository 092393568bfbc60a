// What a device card sums up, worked out from the device on every draw (each folder's rows counted once per list).
import { tallyFiles } from '../../../shared/session/fileTally';
import type { PairedDevice, SessionFileRow, SharedFolder } from '../../../shared/session/sessionState';

export type SyncFigureState = 'conflict' | 'syncing' | 'synced';

export interface CardFigures {
  accepted: SharedFolder[];
  incoming: number;
  outgoing: number;
  /** Files in the accepted folders. */
  fileCount: number;
  synced: number;
  conflicts: number;
  /** The transfer shown, and how many more run. */
  transfer: SessionFileRow | null;
  moreTransfers: number;
  percent: number;
  state: SyncFigureState;
  /** The number of the sync figure: conflicts, or a percentage. */
  figure: number;
  openTarget: SharedFolder | null;
  /** A folder that is missing takes no drops: what landed there would be hidden once it is back. */
  dropFolder: SharedFolder | null;
}

export function cardFigures(device: PairedDevice, activeFolderId?: number | null): CardFigures {
  const accepted = device.folders.filter((f) => f.status === 'accepted');
  const pending = device.folders.filter((f) => f.status === 'pending');
  let fileCount = 0;
  let synced = 0;
  let conflicts = 0;
  let moving = 0;
  let transfer: SessionFileRow | null = null;
  for (const folder of accepted) {
    const tally = tallyFiles(folder.files);
    fileCount += folder.files.length;
    synced += tally.synced;
    conflicts += tally.conflicts;
    moving += tally.moving;
    if (!transfer && tally.moving > 0) transfer = folder.files[tally.firstMoving];
  }
  const percent = fileCount === 0 ? 100 : Math.floor((synced * 100) / fileCount + 0.5);
  const state: SyncFigureState = conflicts > 0 ? 'conflict' : transfer ? 'syncing' : 'synced';
  const figure = state === 'conflict' ? conflicts : state === 'syncing' ? (transfer!.progress ?? percent) : percent;
  const openTarget = accepted.find((f) => f.id === activeFolderId) ?? accepted[0] ?? null;
  return {
    accepted,
    incoming: pending.filter((f) => !f.amProposer).length,
    outgoing: pending.filter((f) => f.amProposer).length,
    fileCount,
    synced,
    conflicts,
    transfer,
    moreTransfers: Math.max(0, moving - 1),
    percent,
    state,
    figure,
    openTarget,
    dropFolder: accepted.length >= 2 || openTarget?.localMissing ? null : openTarget,
  };
}

export type ViewMode = 'comfortable' | 'compact' | 'list';
export const VIEW_MODE_KEY = 'nuvok:device-view-mode';
const MODES: readonly ViewMode[] = ['comfortable', 'compact', 'list'];

export function readViewMode(storage: { getItem(key: string): string | null }): ViewMode {
  try {
    const stored = storage.getItem(VIEW_MODE_KEY);
    return MODES.includes(stored as ViewMode) ? (stored as ViewMode) : 'comfortable';
  } catch {
    return 'comfortable';
  }
}

export function writeViewMode(storage: { setItem(key: string, value: string): void }, mode: ViewMode): void {
  try {
    storage.setItem(VIEW_MODE_KEY, mode);
  } catch {
    // not remembered this time
  }
}
