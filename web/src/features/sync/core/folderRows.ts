import { RowTable, buildFileRows } from './fileStates';
import type { FolderBindings } from './folderBindings';
import type { IndexStore } from './indexStore';
import type { Clock, FileState, FileStatus, Manifest, TimerHandle } from './types';

export const ROW_UPDATE_MS = 100;
/**
 * A large folder's rows go less often (a thousand rows add 100 ms, up to a
 * second): the page redraws from every row each time, and at ten times a second
 * that drawing crowded out the transfers themselves.
 */
export const ROWS_PER_EXTRA_MS = 10;
export const MAX_ROW_UPDATE_MS = 1_000;
export const rowUpdateMs = (rows: number) => Math.min(MAX_ROW_UPDATE_MS, Math.max(ROW_UPDATE_MS, rows / ROWS_PER_EXTRA_MS));
/**
 * A transfer's progress alone reaches the page at most this often. Each
 * change the page draws costs its compositor a frame, and under an open
 * dialog's blurred backdrop a frame in software rendering costs about a
 * tenth of a second of a core: at two percent steps a second on each side a
 * large file's progress took a good share of what the transfer itself needs.
 */
export const PROGRESS_UPDATE_MS = 1_000;

export type UpdateCallback = (deviceId: string, folderId: number, rows: FileState[]) => void;

const pairKey = (deviceId: string, folderId: number) => `${deviceId}:${folderId}`;

export interface FolderRowsDeps {
  clock: Clock;
  bindings: FolderBindings;
  store: Pick<IndexStore, 'load'>;
  isOpen(deviceId: string): boolean;
  downloadRunning(deviceId: string, folderId: number, path: string): boolean;
}

/** The file rows the page shows per device and folder, and their delivery to it. */
export class FolderRows {
  onUpdate?: UpdateCallback;
  private tables = new Map<string, RowTable>();
  /** Rows changed one at a time reach the page together, once per `rowUpdateMs` at most: the timer and when it fires. */
  private due = new Map<string, { timer: TimerHandle; at: number }>();
  /** When each folder's rows last reached the page. */
  private sentAt = new Map<string, number>();

  constructor(private deps: FolderRowsDeps) {}

  status(deviceId: string, folderId: number, path: string): FileStatus | undefined {
    return this.tables.get(pairKey(deviceId, folderId))?.status(path);
  }

  /** Rebuild a folder's rows from the peer's and the local manifest. */
  refresh(deviceId: string, folderId: number, peer: Manifest, local: Manifest): void {
    const { bindings, store } = this.deps;
    const b = bindings.get(deviceId, folderId);
    const rows = buildFileRows(peer, local, this.tables.get(pairKey(deviceId, folderId))?.rows() ?? [], {
      canReceive: bindings.mayReceive(deviceId, folderId),
      channelOpen: this.deps.isOpen(deviceId),
      downloadRunning: (p) => this.deps.downloadRunning(deviceId, folderId, p),
      indexEntry: b?.localPath ? (p) => store.load(b.localPath!).get(p) : undefined,
    });
    this.replace(deviceId, folderId, rows);
  }

  /**
   * The folder's rows are now these. A small folder's reach the page at once;
   * a large folder's at once only when none went within its `rowUpdateMs`,
   * else together with whatever follows when that time is up.
   */
  replace(deviceId: string, folderId: number, rows: FileState[]): void {
    const key = pairKey(deviceId, folderId);
    const before = this.tables.get(key);
    const kept = before ? keepUnchanged(before, rows) : null;
    // Rows as they were (a periodic resync, a manifest that changed nothing) reach nobody, unless a row update was due.
    if (kept?.same && !this.due.has(key)) return;
    const next = kept?.rows ?? rows;
    this.tables.set(key, new RowTable(next));
    const every = rowUpdateMs(next.length);
    const since = this.deps.clock.now() - (this.sentAt.get(key) ?? -Infinity);
    if (every > ROW_UPDATE_MS && since < every) return this.deliverIn(key, deviceId, folderId, every - since);
    this.cancelDue(key);
    this.deliver(key, deviceId, folderId);
  }

  /**
   * One row's status (transfer progress): the page hears of it shortly,
   * together with the others; of a change of its progress alone, at most
   * once per `PROGRESS_UPDATE_MS`.
   */
  setStatus(deviceId: string, folderId: number, path: string, status: FileStatus, progress?: number): void {
    const key = pairKey(deviceId, folderId);
    const table = this.tables.get(key);
    const was = table?.status(path);
    if (!table?.setStatus(path, status, progress)) return;
    const every = rowUpdateMs(table.size);
    const since = this.deps.clock.now() - (this.sentAt.get(key) ?? -Infinity);
    this.deliverIn(key, deviceId, folderId, was === status ? Math.max(every, PROGRESS_UPDATE_MS - since) : every);
  }

  /** Deliver within `ms`: a delivery due sooner stands, one due later comes forward. */
  private deliverIn(key: string, deviceId: string, folderId: number, ms: number): void {
    const at = this.deps.clock.now() + ms;
    const due = this.due.get(key);
    if (due && due.at <= at) return;
    this.cancelDue(key);
    const timer = this.deps.clock.setTimeout(() => {
      this.due.delete(key);
      this.deliver(key, deviceId, folderId);
    }, ms);
    this.due.set(key, { timer, at });
  }

  private cancelDue(key: string): void {
    const due = this.due.get(key);
    if (due) this.deps.clock.clearTimeout(due.timer);
    this.due.delete(key);
  }

  private deliver(key: string, deviceId: string, folderId: number): void {
    const table = this.tables.get(key);
    if (!table) return;
    this.sentAt.set(key, this.deps.clock.now());
    this.onUpdate?.(deviceId, folderId, table.rows());
  }
}

const sameRow = (a: FileState, b: FileState) =>
  a.id === b.id && a.name === b.name && a.size === b.size && a.status === b.status && a.updatedAt === b.updatedAt && a.progress === b.progress && a.expiresAt === b.expiresAt;

/** The new rows with each row that did not change replaced by the one shown before, and whether none changed. */
function keepUnchanged(before: RowTable, rows: FileState[]): { rows: FileState[]; same: boolean } {
  const old = before.rows();
  let same = old.length === rows.length;
  const out = rows.map((row, i) => {
    const prior = i < old.length && old[i].id === row.id ? old[i] : before.row(row.id);
    if (prior && sameRow(prior, row)) {
      if (prior !== old[i]) same = false;
      return prior;
    }
    same = false;
    return row;
  });
  return { rows: same ? old : out, same };
}
