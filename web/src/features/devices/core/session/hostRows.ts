// On a headless host the host runs the sync: its folders' rows are polled,
// fast while a transfer runs and slowly otherwise.
import type { TimerHandle } from '../../../../shared/lib/clock';
import type { PairedDevice } from '../../../../shared/session/sessionState';
import type { SessionContext } from './sessionContext';

export const HEADLESS_FAST_POLL_MS = 1_000;
export const HEADLESS_SLOW_POLL_MS = 4_000;

export class HostRowsPoller {
  private timer: TimerHandle | undefined;
  private polling = false;

  constructor(private readonly ctx: SessionContext) {}

  start(): void {
    if (this.polling) return;
    this.polling = true;
    void this.round();
  }

  stop(): void {
    this.polling = false;
    if (this.timer !== undefined) this.ctx.deps.clock.clearTimeout(this.timer);
    this.timer = undefined;
  }

  private async round(): Promise<void> {
    if (!this.polling) return;
    const busy = await this.refresh(this.ctx.store.state.devices);
    if (!this.polling) return;
    this.timer = this.ctx.deps.clock.setTimeout(() => void this.round(), busy ? HEADLESS_FAST_POLL_MS : HEADLESS_SLOW_POLL_MS);
  }

  /** Reads every accepted folder's rows from the headless host; answers whether a transfer runs. */
  async refresh(devices: readonly PairedDevice[]): Promise<boolean> {
    const { deps, store } = this.ctx;
    let busy = false;
    for (const device of devices) {
      for (const folder of device.folders) {
        if (folder.status !== 'accepted') continue;
        try {
          const rows = await deps.headless.folderFiles(device.id, folder.id);
          if (rows.some((r) => r.status === 'uploading' || r.status === 'downloading')) busy = true;
          deps.notices.trackSyncedFiles(device.id, folder.id, rows);
          store.updateFolder(device.id, folder.id, (f) => ({ ...f, files: rows }));
        } catch {
          // a failing folder is skipped this round
        }
      }
    }
    return busy;
  }
}
