import type { Manifest, ManifestEntry } from './types';

const byIdCache = new WeakMap<Manifest, Map<string, ManifestEntry>>();

/**
 * A manifest's entries by path, made once per manifest however often it is
 * consulted. Manifests are not changed once built, except the scanner's
 * cached one, which is patched together with this index.
 */
export function manifestById(manifest: Manifest): Map<string, ManifestEntry> {
  let m = byIdCache.get(manifest);
  if (!m) {
    m = new Map(manifest.map((e) => [e.id, e]));
    byIdCache.set(manifest, m);
  }
  return m;
}
