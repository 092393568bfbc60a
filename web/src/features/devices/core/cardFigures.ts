// What a device card sums up, worked out afresh from the device on every draw.
import type { PairedDevice, SessionFileRow, SharedFolder } from '../../../shared/session/sessionState';

export type SyncFigureState = 'conflict' | 'syncing' | 'synced';

export interface CardFigures {
  accepted: SharedFolder[];
  incoming: number;
  outgoing: number;
  files: SessionFileRow[];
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
  dropFolder: SharedFolder | null;
}

export function cardFigures(device: PairedDevice, activeFolderId?: number | null): CardFigures {
  const accepted = device.folders.filter((f) => f.status === 'accepted');
  const pending = device.folders.filter((f) => f.status === 'pending');
  const files = accepted.flatMap((f) => f.files);
  const synced = files.filter((f) => f.status === 'synced').length;
  const conflicts = files.filter((f) => f.status === 'conflict').length;
  const active = files.filter((f) => f.status === 'uploading' || f.status === 'downloading');
  const percent = files.length === 0 ? 100 : Math.floor((synced * 100) / files.length + 0.5);
  const transfer = active[0] ?? null;
  const state: SyncFigureState = conflicts > 0 ? 'conflict' : transfer ? 'syncing' : 'synced';
  const figure = state === 'conflict' ? conflicts : state === 'syncing' ? (transfer!.progress ?? percent) : percent;
  const openTarget = accepted.find((f) => f.id === activeFolderId) ?? accepted[0] ?? null;
  return {
    accepted,
    incoming: pending.filter((f) => !f.amProposer).length,
    outgoing: pending.filter((f) => f.amProposer).length,
    files,
    synced,
    conflicts,
    transfer,
    moreTransfers: Math.max(0, active.length - 1),
    percent,
    state,
    figure,
    openTarget,
    dropFolder: accepted.length >= 2 ? null : openTarget,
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
