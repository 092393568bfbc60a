// The program's own folders inside each bound folder (its settings with the
// device key, the page's storage, caches: a home folder shared as a whole
// holds them). The host names them; nothing in them is listed, pulled or
// deleted here, whatever a peer announces.
import type { SyncFs } from './syncFs';
import type { Logger } from './types';

/** Whether `id` is one of `own` or lies inside one ("" stands for the whole folder). */
export function isInsideAny(id: string, own: readonly string[]): boolean {
  return own.some((o) => o === '' || id === o || id.startsWith(o + '/'));
}

export class OwnDataPaths {
  private readonly byFolder = new Map<string, readonly string[]>();

  constructor(private readonly deps: { fs: SyncFs; logger: Logger }) {}

  /** Asks the host once per binding; a host that cannot say keeps nothing back. */
  async load(folder: string): Promise<void> {
    const ask = this.deps.fs.ownDataPaths;
    if (!ask) return;
    try {
      const own = await ask(folder);
      if (Array.isArray(own) && own.length > 0) this.byFolder.set(folder, own.filter((p) => typeof p === 'string'));
      else this.byFolder.delete(folder);
    } catch (err) {
      this.deps.logger.warn('[nuvok] the program’s own folders inside a sync folder could not be asked for', folder, err);
    }
  }

  forget(folder: string): void {
    this.byFolder.delete(folder);
  }

  covers(folder: string, id: string): boolean {
    const own = this.byFolder.get(folder);
    return !!own && isInsideAny(id, own);
  }

  /** The entries that are not the program's own; the same list when none is. */
  leaveOut<T extends { id: string }>(folder: string, entries: T[]): T[] {
    const own = this.byFolder.get(folder);
    if (!own || !entries.some((e) => isInsideAny(e.id, own))) return entries;
    return entries.filter((e) => !isInsideAny(e.id, own));
  }
}
