// A folder's index as the manifest peers read, and a served manifest kept up
// to date in place as downloads are committed.
import { deletionTime } from './indexStore';
import { isInternalPath } from './internalPaths';
import type { FolderIndex, IndexEntry, Manifest, ManifestEntry } from './types';

export function indexEntryToManifest(id: string, e: IndexEntry): ManifestEntry {
  if (e.deleted === true) {
    const out: ManifestEntry = { id, name: e.name, size: e.size, hash: e.hash, updatedAt: deletionTime(e), deleted: true };
    if (e.deletedAt !== undefined) out.deletedAt = e.deletedAt;
    if (e.seen && e.seen.length > 0) out.seen = e.seen;
    if (e.deletedRevivedAt) out.deletedRevivedAt = e.deletedRevivedAt;
    return out;
  }
  const out: ManifestEntry = { id, name: e.name, size: e.size, hash: e.hash, updatedAt: e.updatedAt, deleted: false };
  if (e.revivedAt) out.revivedAt = e.revivedAt;
  // Even an empty history is told: it says the version came after no other.
  if (Array.isArray(e.seen)) out.seen = e.seen;
  if (e.revivedAt && e.revivedByEdit) out.revivedByEdit = true;
  return out;
}

export function indexView(index: FolderIndex): Manifest {
  const out: Manifest = [];
  for (const [id, e] of index) {
    if (e.autoDeleted === true || isInternalPath(id, e.name)) continue;
    out.push(indexEntryToManifest(id, e));
  }
  return out;
}

/** Index of the first deleted entry at or after `from` (the length when none). */
function leadingLive(m: Manifest, from: number): number {
  let i = from;
  while (i < m.length && !m[i].deleted) i++;
  return i;
}

/**
 * Live entries put into served manifests in place: a changed file keeps its
 * place, a new or revived one joins the live entries, which stay ahead of the
 * deleted ones (a copy per finished file made many small files cost quadratic
 * time). Entry order carries no meaning to peers.
 */
export class ManifestLayouts {
  /** Per patched manifest: how many entries precede its first deleted one, and where each path is. */
  private layouts = new WeakMap<Manifest, { liveRun: number; at: Map<string, number> }>();

  placeLive(m: Manifest, live: ManifestEntry): void {
    let layout = this.layouts.get(m);
    if (!layout) {
      layout = { liveRun: leadingLive(m, 0), at: new Map(m.map((e, i) => [e.id, i])) };
      this.layouts.set(m, layout);
    }
    const at = layout.at.get(live.id) ?? -1;
    const run = layout.liveRun;
    if (at >= 0 && at < run) {
      m[at] = live;
      return;
    }
    // The first deleted entry makes room: it moves to the old entry's place, or to the end.
    if (run < m.length) {
      const moved = m[run];
      const to = at >= 0 ? at : m.length;
      m[to] = moved;
      layout.at.set(moved.id, to);
    }
    m[run] = live;
    layout.at.set(live.id, run);
    layout.liveRun = leadingLive(m, run + 1);
  }
}
