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

/** An index derived from manifests that follows entries patched in place; `lengthBefore` is the manifest's length before the patch. */
export type PatchFollower = (manifest: Manifest, entry: ManifestEntry, lengthBefore: number) => void;
const followers = new Set<PatchFollower>();

/** Keeps an index derived from manifests in step with the entries `notePatched` reports. */
export function followPatches(follower: PatchFollower): void {
  followers.add(follower);
}

/**
 * `entry` was just put into `manifest` in place: the path index and every
 * follower take it in, so none has to be rebuilt from the whole manifest.
 */
export function notePatched(manifest: Manifest, entry: ManifestEntry, lengthBefore: number): void {
  manifestById(manifest).set(entry.id, entry);
  for (const follow of followers) follow(manifest, entry, lengthBefore);
}
