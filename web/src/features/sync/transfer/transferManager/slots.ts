// A download's slot as the other parts see it: its row, its release (back
// behind the scheduling cursor), its stall deadline and its mark as failed.
import { DeadlineTimer } from '../../../../shared/lib/deadlineTimer';
import type { FileStatus } from '../../core/types';
import { keyOf, splitKey } from './downloadState';
import type { TransferContext } from './transferContext';
import { STALL_MS } from './transferDeps';

export class DownloadSlots {
  /** The one clock timer of every download's stall deadline. */
  private readonly stallSweep: DeadlineTimer;

  constructor(private readonly c: TransferContext) {
    this.stallSweep = new DeadlineTimer(c.deps.clock, () => this.releaseStalled());
  }

  localPathOf(peerId: string, folderId: number): string | undefined {
    return this.c.deps.bindings.localPathOf(peerId, folderId);
  }

  setRow(peerId: string, folderId: number, path: string, status: FileStatus, progress?: number): void {
    this.c.deps.rows.setStatus(peerId, folderId, path, status, progress);
  }

  rowStatus(peerId: string, folderId: number, path: string): FileStatus | undefined {
    return this.c.deps.rows.status(peerId, folderId, path);
  }

  release(key: string): void {
    const target = this.c.writing.get(key);
    if (target !== undefined) {
      this.c.writing.delete(key);
      if (this.c.writers.get(target) === key) this.c.writers.delete(target);
      if (this.c.caseWriters.get(target.toLowerCase()) === key) this.c.caseWriters.delete(target.toLowerCase());
    }
    if (this.c.active.delete(key)) {
      const [peerId, folderId] = key.split(':', 2);
      const pair = `${peerId}:${folderId}`;
      const paths = this.c.running.get(pair);
      const path = key.slice(pair.length + 1);
      paths?.delete(path);
      if (paths?.size === 0) this.c.running.delete(pair);
      const cursor = this.c.cursors.get(pair);
      const parked = cursor?.parked.get(path);
      if (parked) {
        cursor!.parked.delete(path);
        cursor!.again.set(path, parked);
      }
    }
    this.c.flights.delete(key);
    this.stopStall(key);
  }

  /** Warn once per folder while downloads into it wait for it to be healthy again. */
  notePaused(localPath: string, folderId: number, path: string): void {
    if (this.c.pausedWarned.has(localPath)) return;
    this.c.pausedWarned.add(localPath);
    this.c.deps.logger.warn('[nuvok] download paused — folder unhealthy', { folderId, path, folderPath: localPath });
  }

  /**
   * Each step of a download moves its stall deadline. Every deadline is now
   * plus the same wait, so one moved goes last and the earliest is always
   * first: one clock timer serves every download (a timer set and cleared per
   * file cost a sync of many small files a noticeable share of the page).
   */
  armStall(peerId: string, folderId: number, path: string): void {
    const key = keyOf(peerId, folderId, path);
    const { stallDeadlines } = this.c;
    stallDeadlines.delete(key);
    stallDeadlines.set(key, this.c.deps.clock.now() + STALL_MS);
    if (!this.stallSweep.pending) this.stallSweep.runIn(STALL_MS);
  }

  stopStall(key: string): void {
    this.c.stallDeadlines.delete(key);
    if (this.c.stallDeadlines.size === 0) this.stallSweep.cancel();
  }

  /** Downloads whose deadline passed give their slot up; the sweep waits for the next deadline. */
  private releaseStalled(): void {
    const now = this.c.deps.clock.now();
    for (const [key, at] of this.c.stallDeadlines) {
      if (at > now) return this.stallSweep.runAt(at);
      this.c.stallDeadlines.delete(key);
      if (!this.c.active.has(key)) continue;
      const { peerId, folderId, path } = splitKey(key);
      // What it was waiting for, so a stall seen in the field can be told apart: the peer's answers, the disk, or neither.
      const f = this.c.flights.get(key);
      const waitingFor = f ? { requests: f.outstanding.size, toWrite: f.waiting.size, writing: f.writing, written: f.contiguous, size: f.size } : { flight: 'none' };
      this.c.deps.logger.warn('[nuvok] download stalled — releasing slot to retry', { peerId, folderId, path, ...waitingFor });
      this.release(key);
      if (this.localPathOf(peerId, folderId)) void this.c.advance(peerId, folderId);
    }
  }

  cleanup(key: string): void {
    this.release(key);
    this.c.offsets.delete(key);
    this.c.meta.delete(key);
    this.c.retries.delete(key);
  }

  markFailed(key: string, m: { hash: string; updatedAt: string }): void {
    this.c.failedDownloads.set(key, { hash: m.hash, updatedAt: m.updatedAt, failedAt: this.c.deps.clock.now() });
  }
}
