import type { Manifest, ManifestEntry } from './types';

const byIdCache = new WeakMap<Manifest, Map<string, ManifestEntry>>();

/**
 * A manifest's entries by path. Manifests are never changed once built, so
 * the map is made once per manifest however often it is consulted.
 */
export function manifestById(manifest: Manifest): Map<string, ManifestEntry> {
  let m = byIdCache.get(manifest);
  if (!m) {
    m = new Map(manifest.map((e) => [e.id, e]));
    byIdCache.set(manifest, m);
  }
  return m;
}

/** Index a manifest made from another by replacing one entry, from the other's index. */
export function deriveManifestIndex(next: Manifest, previous: Manifest, entry: ManifestEntry): void {
  const prev = byIdCache.get(previous);
  if (!prev || byIdCache.has(next)) return;
  const m = new Map(prev);
  m.set(entry.id, entry);
  byIdCache.set(next, m);
}
