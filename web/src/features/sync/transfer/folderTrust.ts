// The folder's trust check (its marker read) as downloads use it: a check
// that must be current joins no read that began before it was asked for; one
// between chunks takes a result up to a second old. Concurrent downloads into
// one folder then share marker reads instead of making one each per chunk.
import type { Clock } from '../core/types';

/** How old a result may be for the checks between a download's start and its commit. */
export const TRUST_RECHECK_MS = 1_000;

interface FolderState {
  /** When the last read finished, and what it said. */
  at?: number;
  ok: boolean;
  running?: Promise<boolean>;
  /** The read that starts once the running one ends, for askers that came during it. */
  next?: Promise<boolean>;
}

export class FolderTrust {
  private readonly folders = new Map<string, FolderState>();

  constructor(
    private readonly read: (localPath: string) => Promise<boolean>,
    private readonly clock: Pick<Clock, 'now'>,
  ) {}

  /** A read that starts now or later: at a download's start and before its commit. */
  current(localPath: string): Promise<boolean> {
    const s = this.of(localPath);
    // A read queued and not begun yet begins after this ask: joined, it keeps reads one at a time,
    // so an older answer never lands after a newer one.
    if (s.next) return s.next;
    if (!s.running) return this.start(localPath, s);
    s.next ??= s.running.then(() => {
      s.next = undefined;
      return this.start(localPath, s);
    });
    return s.next;
  }

  /** Between chunks: a result younger than a second will do. */
  recent(localPath: string): Promise<boolean> {
    const s = this.of(localPath);
    if (s.at !== undefined && this.clock.now() - s.at < TRUST_RECHECK_MS) return Promise.resolve(s.ok);
    return s.running ?? this.start(localPath, s);
  }

  private of(localPath: string): FolderState {
    let s = this.folders.get(localPath);
    if (!s) this.folders.set(localPath, (s = { ok: false }));
    return s;
  }

  private start(localPath: string, s: FolderState): Promise<boolean> {
    const run = this.read(localPath)
      .catch(() => false)
      .then((ok) => {
        s.at = this.clock.now();
        s.ok = ok;
        if (s.running === run) s.running = undefined;
        return ok;
      });
    s.running = run;
    return run;
  }
}
