// What our own writes put into a folder: the change events they will cause
// (not a user's edit), and the files that prove nothing about where the
// folder is until a marker read confirms where they went.
import { normalizeFolderPath } from './folderPaths';
import { baseName } from './internalPaths';
import type { Clock } from './types';

/** A second report of a commit's change this soon after the first is the same echo. */
export const ECHO_REPEAT_MS = 2_000;

export class OwnWrites {
  /** Change events expected from our own writes, by folder and name; one name can be expected several times (folders of one name in many places). */
  private echoes = new Map<string, number>();
  /**
   * When each name's echo was last taken. The watcher can report one commit
   * twice: its own event and, for a folder it has just begun to watch, the
   * listing of what was already in it.
   */
  private takenEchoes = new Map<string, number>();
  private sweepTakenAt = 4096;
  /**
   * Paths our own writes put in place, by folder, with the step at which the
   * write was last known to go on. Such a file is no evidence that an unmarked
   * folder is the synced one: it may have landed in a mount point the drive
   * left a moment before. It counts again once a marker read begun after the
   * write came back well (so the write went into the folder itself).
   */
  private writes = new Map<string, Map<string, number>>();
  /**
   * Paths whose write was not confirmed when a scan then found the folder
   * away: the file may have landed in what was left at its path, not in the
   * folder. Kept until a merge with the folder looks at them.
   */
  private doubtful = new Map<string, Set<string>>();
  private step = 0;

  constructor(private readonly clock: Clock) {}

  /** A write of ours into `path` is about to land: its change event is an echo. */
  expectEcho(folder: string, path: string): void {
    const key = `${normalizeFolderPath(folder)}\0${baseName(path)}`;
    this.echoes.set(key, (this.echoes.get(key) ?? 0) + 1);
    this.noteWrite(folder, path);
  }

  /** True (once) when a change event is the echo of a download put in place. */
  takeEcho(folder: string, name: string): boolean {
    const key = `${normalizeFolderPath(folder)}\0${name}`;
    const now = this.clock.now();
    const n = this.echoes.get(key);
    if (n === undefined) {
      const taken = this.takenEchoes.get(key);
      return taken !== undefined && now - taken < ECHO_REPEAT_MS;
    }
    if (n > 1) this.echoes.set(key, n - 1);
    else this.echoes.delete(key);
    // Old entries go in a sweep once the map has doubled since the last one.
    if (this.takenEchoes.size >= this.sweepTakenAt) {
      for (const [k, at] of this.takenEchoes) if (now - at >= ECHO_REPEAT_MS) this.takenEchoes.delete(k);
      this.sweepTakenAt = Math.max(4096, 2 * this.takenEchoes.size);
    }
    this.takenEchoes.set(key, now);
    return true;
  }

  /** A write of ours into `path` goes on now. */
  private noteWrite(folder: string, path: string): void {
    const key = normalizeFolderPath(folder);
    let writes = this.writes.get(key);
    if (!writes) this.writes.set(key, (writes = new Map()));
    writes.set(path, ++this.step);
  }

  /** A write of ours into `path` went on until now, if one was noted (true then). */
  noteWriteEnded(folder: string, path: string): boolean {
    if (!this.writes.get(normalizeFolderPath(folder))?.has(path)) return false;
    this.noteWrite(folder, path);
    return true;
  }

  /** Whether a write of ours into `path` has not been confirmed by a marker read yet. */
  unconfirmed(folder: string, path: string): boolean {
    return this.writes.get(normalizeFolderPath(folder))?.has(path) ?? false;
  }

  /** A scan found the folder away: the writes not confirmed yet may have gone elsewhere. */
  folderAway(folder: string): void {
    const key = normalizeFolderPath(folder);
    const writes = this.writes.get(key);
    if (!writes) return;
    let set = this.doubtful.get(key);
    if (!set) this.doubtful.set(key, (set = new Set()));
    for (const path of writes.keys()) set.add(path);
  }

  /** The paths whose write may have landed outside the folder, handed out once. */
  takeDoubtful(folder: string): Set<string> {
    const key = normalizeFolderPath(folder);
    const set = this.doubtful.get(key) ?? new Set<string>();
    this.doubtful.delete(key);
    return set;
  }

  /** A marker read begins: the step to hand to `confirm` once it came back well. */
  markerReadBegins(): number {
    return ++this.step;
  }

  /** Our writes made before a marker read that came back well went into the folder itself. */
  confirm(folder: string, begun: number): void {
    const key = normalizeFolderPath(folder);
    const writes = this.writes.get(key);
    if (!writes) return;
    for (const [path, at] of writes) if (at < begun) writes.delete(path);
    if (writes.size === 0) this.writes.delete(key);
  }
}
