// After every transfer event: the next downloads are scheduled at once, and the
// rows and the folder's manifest follow after a short quiet period.
import { DeadlineTimer } from '../../../../shared/lib/deadlineTimer';
import type { TransferContext } from './transferContext';
import { ANNOUNCE_QUIET_MS, ANNOUNCE_MAX_WAIT_MS } from './transferDeps';

/**
 * While downloads run, announcements are also spaced so that they take no
 * more than this share of the time: a folder of tens of thousands of files
 * costs a tenth of a second or more per manifest. Once the downloads end the
 * quiet period alone counts, so the peer soon hears the folder as it is.
 */
const ANNOUNCE_MAX_SHARE = 0.02;

export class Announcer {
  private readonly advancing = new Map<string, { again: boolean; rescan: boolean }>();
  private readonly announcing = new Map<string, { timer: DeadlineTimer; since: number }>();
  /** When the last announcement of each peer and folder ended, and what it took (ms). */
  private readonly announced = new Map<string, { at: number; cost: number }>();

  constructor(private readonly c: TransferContext) {}

  /**
   * After every transfer event: rescan, schedule the next downloads, refresh
   * the rows and announce the folder. Scheduling runs at once (events of the
   * same turn share one pass; a timer hop here cost every finished file a
   * wait before its slot was filled again); rows and the announcement are
   * coalesced over a short quiet period, so a burst of finished files costs
   * one manifest, not one each.
   */
  advance(peerId: string, folderId: number, rescan = true): Promise<void> {
    const id = `${peerId}:${folderId}`;
    const running = this.advancing.get(id);
    if (running) {
      running.again = true;
      running.rescan ||= rescan;
      return Promise.resolve();
    }
    const state = { again: false, rescan };
    this.advancing.set(id, state);
    const run = async () => {
      await Promise.resolve();
      try {
        do {
          const fresh = state.rescan;
          state.again = false;
          state.rescan = false;
          await this.scheduleAfterTransfer(peerId, folderId, fresh);
        } while (state.again);
      } finally {
        this.advancing.delete(id);
      }
      this.announceSoon(peerId, folderId);
    };
    return run();
  }

  private async scheduleAfterTransfer(peerId: string, folderId: number, rescan: boolean): Promise<void> {
    const ctx = this.c.deps;
    const localPath = this.c.localPathOf(peerId, folderId);
    try {
      if (localPath && rescan) ctx.scanner.invalidate(localPath);
      const local = await ctx.local.forBinding(peerId, folderId);
      this.c.scheduleDownloads(peerId, folderId, ctx.peerManifests.get(peerId, folderId), local);
    } catch (err) {
      ctx.logger.warn('[nuvok] transfer follow-up failed', err);
    }
  }

  private announceSoon(peerId: string, folderId: number): void {
    const id = `${peerId}:${folderId}`;
    const now = this.c.deps.clock.now();
    let pending = this.announcing.get(id);
    if (!pending) {
      const timer = new DeadlineTimer(this.c.deps.clock, () => {
        this.announcing.delete(id);
        void this.announce(peerId, folderId);
      });
      this.announcing.set(id, (pending = { timer, since: now }));
    }
    let due = Math.min(now + ANNOUNCE_QUIET_MS, pending.since + ANNOUNCE_MAX_WAIT_MS);
    const last = this.announced.get(id);
    if (last && this.c.running.has(id)) due = Math.max(due, last.at + last.cost / ANNOUNCE_MAX_SHARE);
    pending.timer.runAt(due);
  }

  private async announce(peerId: string, folderId: number): Promise<void> {
    const ctx = this.c.deps;
    try {
      const local = await ctx.local.forBinding(peerId, folderId);
      const started = ctx.clock.now();
      ctx.rows.refresh(peerId, folderId, ctx.peerManifests.get(peerId, folderId), local);
      if (ctx.links.isOpen(peerId) && ctx.bindings.maySend(peerId, folderId)) ctx.links.sendManifest(peerId, folderId, local);
      const at = ctx.clock.now();
      this.announced.set(`${peerId}:${folderId}`, { at, cost: at - started });
    } catch (err) {
      ctx.logger.warn('[nuvok] transfer follow-up failed', err);
    }
  }
}
