import { DeadlineTimer } from '../../../shared/lib/deadlineTimer';
import { normalizeFolderPath } from './folderPaths';
import { isPartFile, isStateFile } from './internalPaths';
import { parseTime } from './time';
import type { Clock, FolderBinding, Logger, Manifest, TimerHandle } from './types';

export const CHANGE_DEBOUNCE_MS = 400;
export const RESYNC_INTERVAL_MS = 60_000;
export const DEEP_RESCAN_MS = 900_000;
export const HOT_WINDOW_MS = 2_000;
export const HOT_RESCAN_DELAY_MS = 2_000;
export const HOT_MAX_REARMS = 150;
/** After a failed listing the folder is looked at again this soon, then twice as late each time. */
export const SCAN_RETRY_MS = 5_000;

export interface ChangeHost {
  clock: Clock;
  logger: Logger;
  bindingsForPath(path: string): Array<[string, FolderBinding]>;
  invalidate(localPath: string): void;
  /** True (once) when the event is the echo of a download this engine just committed. */
  isOwnCommit?(folderPath: string, filename: string): boolean;
  /** Whether downloads into the folder are running (each of them will raise more echoes). */
  downloadsRunning?(folderPath: string): boolean;
  /** Rebuild one binding's manifest, announce it when allowed and refresh its rows. */
  rescanAndAnnounce(deviceId: string, binding: FolderBinding): Promise<void>;
  forceSync(): Promise<boolean>;
  openDevices(): string[];
  bindingsOf(deviceId: string): FolderBinding[];
  /** The periodic resend of every manifest the device is sent (a summary of one it already holds). */
  resendAllManifests(deviceId: string): Promise<void>;
}

// Manifest entries are never changed once made: parse each one's time once.
const parsedTimes = new WeakMap<object, number | null>();
function entryTime(e: { updatedAt: string }): number | null {
  let t = parsedTimes.get(e);
  if (t === undefined) {
    t = parseTime(e.updatedAt);
    parsedTimes.set(e, t);
  }
  return t;
}

interface HotState {
  signature: string;
  count: number;
  timer?: TimerHandle;
}

export class ChangeDetector {
  /** The pending rescan of each folder, and whether its burst of events held only our own echoes. */
  readonly debounce = new Map<string, { timer: DeadlineTimer; echoesOnly: boolean }>();
  readonly hot = new Map<string, HotState>();
  readonly deepScanAt = new Map<string, number>();
  readonly scanRetry = new Map<string, { timer?: TimerHandle; delay: number }>();

  constructor(private host: ChangeHost) {}

  handleFsEvent(folderPath: string, filename?: string | null): void {
    if (filename && (isPartFile(filename, filename) || isStateFile(filename, filename))) return;
    const { host } = this;
    const bindings = host.bindingsForPath(folderPath);
    if (bindings.length === 0) {
      host.invalidate(folderPath);
      return;
    }
    // The echo of our own commit is already in the cached manifest; the
    // debounced rescan below still looks, once per burst. A burst of nothing
    // but echoes looks once the downloads into the folder are done, rather
    // than listing the whole folder each time they pause.
    const own = !!filename && !!host.isOwnCommit?.(folderPath, filename);
    if (!own) for (const [, b] of bindings) host.invalidate(b.localPath!);
    const key = normalizeFolderPath(folderPath);
    let burst = this.debounce.get(key);
    if (!burst) {
      const timer: DeadlineTimer = new DeadlineTimer(host.clock, () => {
        if (state.echoesOnly && host.downloadsRunning?.(folderPath)) return timer.runIn(CHANGE_DEBOUNCE_MS);
        this.debounce.delete(key);
        void this.rescanAll(folderPath);
      });
      const state = { timer, echoesOnly: true };
      this.debounce.set(key, (burst = state));
    }
    if (!own) burst.echoesOnly = false;
    burst.timer.runIn(CHANGE_DEBOUNCE_MS);
  }

  private async rescanAll(folderPath: string): Promise<void> {
    for (const [device, b] of this.host.bindingsForPath(folderPath)) {
      try {
        this.host.invalidate(b.localPath!);
        await this.host.rescanAndAnnounce(device, b);
      } catch (err) {
        this.host.logger.warn('[nuvok] rescan failed for', b.localPath, err);
      }
    }
  }

  async notifyFolderChanged(path?: string | null): Promise<void> {
    if (!path) {
      await this.host.forceSync();
      return;
    }
    const key = normalizeFolderPath(path);
    this.debounce.get(key)?.timer.cancel();
    this.debounce.delete(key);
    await this.rescanAll(path);
  }

  /**
   * Look again shortly at files seen changing within the last 2 s. The
   * re-arm count survives firings and resets only once nothing is hot, so a
   * file stamped in the future cannot keep the folder rescanning for ever.
   */
  scheduleHotFileRescan(folderPath: string, manifest: Manifest): void {
    const { clock } = this.host;
    const now = clock.now();
    const hot: string[] = [];
    for (const e of manifest) {
      if (e.deleted) continue;
      const t = entryTime(e);
      if (t !== null && now - t < HOT_WINDOW_MS) hot.push(`${e.id}:${e.size}:${e.updatedAt}:${e.hash}`);
    }
    const prev = this.hot.get(folderPath);
    if (hot.length === 0) {
      if (prev?.timer !== undefined) clock.clearTimeout(prev.timer);
      this.hot.delete(folderPath);
      return;
    }
    const signature = hot.sort().join('|');
    if (prev?.timer !== undefined && prev.signature === signature) return;
    if (prev?.timer !== undefined) clock.clearTimeout(prev.timer);
    const count = (prev?.count ?? 0) + 1;
    if (count > HOT_MAX_REARMS) {
      this.hot.set(folderPath, { signature, count });
      return;
    }
    const state: HotState = { signature, count };
    state.timer = clock.setTimeout(() => {
      state.timer = undefined;
      this.handleFsEvent(folderPath);
    }, HOT_RESCAN_DELAY_MS);
    this.hot.set(folderPath, state);
  }

  /**
   * A listing that fails serves the folder's old view, so the change that
   * asked for it would wait for the next event or deep rescan: look again
   * shortly, backing off to the resync interval while it keeps failing.
   */
  noteListing(folderPath: string, ok: boolean): void {
    const { clock } = this.host;
    const retry = this.scanRetry.get(folderPath);
    if (ok) {
      if (retry?.timer !== undefined) clock.clearTimeout(retry.timer);
      this.scanRetry.delete(folderPath);
      return;
    }
    if (retry?.timer !== undefined) return;
    const delay = retry ? Math.min(retry.delay * 2, RESYNC_INTERVAL_MS) : SCAN_RETRY_MS;
    const state: { timer?: TimerHandle; delay: number } = { delay };
    state.timer = clock.setTimeout(() => {
      state.timer = undefined;
      this.handleFsEvent(folderPath);
    }, delay);
    this.scanRetry.set(folderPath, state);
  }

  async resyncAllPeers(): Promise<void> {
    const { host } = this;
    const now = host.clock.now();
    for (const device of host.openDevices()) {
      for (const b of host.bindingsOf(device)) {
        if (!b.localPath) continue;
        if (now - (this.deepScanAt.get(b.localPath) ?? 0) >= DEEP_RESCAN_MS) {
          this.deepScanAt.set(b.localPath, now);
          host.invalidate(b.localPath);
        }
      }
      await host.resendAllManifests(device);
    }
  }
}
