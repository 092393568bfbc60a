// Change reports of the web bridges: watched folders are reported to every
// listener on each poll, and the bridge's own writes are reported at once.
import type { Disposer, FolderChange } from '../hostBridge';
import type { BridgeTimers } from './webHostEnv';
import { isReservedPath } from './webPaths';

export const FOLDER_POLL_MS = 8_000;

export class FolderWatch {
  private readonly watched = new Set<string>();
  private readonly listeners = new Set<(change: FolderChange) => void>();
  private timer: unknown = null;

  constructor(
    private readonly timers: BridgeTimers,
    private readonly ownsPath: (folderPath: string) => boolean,
    private readonly onListenerThrew: (error: unknown) => void,
  ) {}

  watch(folderPath: string): void {
    if (!this.ownsPath(folderPath)) return;
    this.watched.add(folderPath);
    this.start();
  }

  unwatch(folderPath: string): void {
    this.watched.delete(folderPath);
    this.stopWhenIdle();
  }

  listen(callback: (change: FolderChange) => void): Disposer {
    // A wrapper per call, so the same callback subscribed twice is two subscriptions.
    const entry = (change: FolderChange) => callback(change);
    this.listeners.add(entry);
    this.start();
    return () => {
      this.listeners.delete(entry);
      this.stopWhenIdle();
    };
  }

  /** Reports a change made by the bridge itself, unless the path is reserved. */
  reportChange(folderPath: string, relativePath: string | null): void {
    if (relativePath !== null && isReservedPath(relativePath)) return;
    this.notify(folderPath);
  }

  get polling(): boolean {
    return this.timer !== null;
  }

  private poll(): void {
    if (this.watched.size === 0 || this.listeners.size === 0) return;
    for (const folderPath of [...this.watched]) this.notify(folderPath);
  }

  private notify(folderPath: string): void {
    for (const listener of [...this.listeners]) {
      try {
        listener({ folderPath });
      } catch (error) {
        this.onListenerThrew(error);
      }
    }
  }

  private start(): void {
    if (this.timer === null) this.timer = this.timers.setInterval(() => this.poll(), FOLDER_POLL_MS);
  }

  private stopWhenIdle(): void {
    if (this.timer !== null && this.watched.size === 0 && this.listeners.size === 0) {
      this.timers.clearInterval(this.timer);
      this.timer = null;
    }
  }
}
