// Sends from the file manager's menu arrive one event per send; sends close
// together are summed into one notice 1.2 s after the last.
import type { ContextMenuDrop } from '../../../platform/hostBridge';
import type { Clock, TimerHandle } from '../../../shared/lib/clock';

export const DROP_SUMMARY_DELAY_MS = 1_200;

export type DropSummary = { kind: 'copied'; count: number } | { kind: 'failed'; count: number } | { kind: 'partial'; count: number; failed: number };

export interface DropGathererDeps {
  clock: Clock;
  /** The local path of the folder with that id, when this device has one. */
  localPathOf(folderId: number): string | null;
  notifyFolderChanged(path: string): void;
  /** The headless host watches its own folders. */
  isHeadless(): boolean;
  show(summary: DropSummary): void;
}

export function summaryOf(copied: number, failed: number): DropSummary | null {
  if (copied > 0 && failed > 0) return { kind: 'partial', count: copied, failed };
  if (copied > 0) return { kind: 'copied', count: copied };
  if (failed > 0) return { kind: 'failed', count: failed };
  return null;
}

export class ContextMenuDropGatherer {
  private copied = 0;
  private failed = 0;
  private timer: TimerHandle | null = null;

  constructor(private readonly deps: DropGathererDeps) {}

  onDrop(drop: ContextMenuDrop): void {
    const count = Number(drop.count) || 0;
    this.copied += count;
    this.failed += Number(drop.failed) || 0;
    if (count > 0 && !this.deps.isHeadless()) {
      const path = this.deps.localPathOf(drop.folderId);
      if (path) this.deps.notifyFolderChanged(path);
    }
    if (this.timer !== null) this.deps.clock.clearTimeout(this.timer);
    this.timer = this.deps.clock.setTimeout(() => this.flush(), DROP_SUMMARY_DELAY_MS);
  }

  /** Stops listening: a notice not yet shown is dropped. */
  dispose(): void {
    if (this.timer !== null) this.deps.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private flush(): void {
    this.timer = null;
    const summary = summaryOf(this.copied, this.failed);
    this.copied = 0;
    this.failed = 0;
    if (summary) this.deps.show(summary);
  }
}

/** The first folder with that id and a local path, device by device. */
export function localPathOfFolder(
  devices: readonly { folders: readonly { id: number; myLocal: { localPath: string } | null }[] }[],
  folderId: number,
): string | null {
  for (const device of devices) {
    for (const folder of device.folders) {
      if (folder.id === folderId && folder.myLocal?.localPath) return folder.myLocal.localPath;
    }
  }
  return null;
}
