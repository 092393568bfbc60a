import { pinEntry, pinRetention } from './autoDelete';
import type { FolderBindings } from './folderBindings';
import type { FolderScanner } from './folderScanner';
import type { IndexStore } from './indexStore';
import type { Clock, Manifest, ManifestEntry } from './types';

export interface LocalManifestsDeps {
  scanner: FolderScanner;
  store: IndexStore;
  bindings: FolderBindings;
  clock: Clock;
  /** A manifest was built afresh (not served from the cache). */
  onFresh?(localPath: string, manifest: Manifest): void;
}

/**
 * Each bound folder's own manifest as a binding sees it: built once the
 * folder's initialisation is over, with the binding's expiries fixed.
 */
export class LocalManifests {
  private inits = new Map<string, Promise<void>>();
  private seen = new Map<string, { manifest: Manifest; autoDeleteSeconds: number | null | undefined }>();
  /** How often each cached manifest took in a committed download in place. */
  private patches = new WeakMap<Manifest, number>();

  constructor(private deps: LocalManifestsDeps) {}

  /** Work on the folder waits for this first. */
  startInit(localPath: string, init: Promise<void>): void {
    this.inits.set(localPath, init);
  }

  forget(localPath: string): void {
    this.inits.delete(localPath);
  }

  async waitInit(localPath: string): Promise<void> {
    await this.inits.get(localPath);
  }

  /** The local manifest of a device's folder; empty when it is not bound to a local path. */
  async forBinding(deviceId: string, folderId: number): Promise<Manifest> {
    const b = this.deps.bindings.get(deviceId, folderId);
    if (!b?.localPath) return [];
    await this.waitInit(b.localPath);
    const manifest = await this.deps.scanner.buildLocalManifest(b.localPath);
    // Expiries and hot files only change with a new manifest; a cached one
    // was already looked at, and the downloads patched into it since were
    // pinned when they were recorded (files being written show only in scans).
    const seen = this.seen.get(b.localPath);
    const fresh = !seen || seen.manifest !== manifest;
    if (fresh || seen.autoDeleteSeconds !== b.autoDeleteSeconds) {
      this.seen.set(b.localPath, { manifest, autoDeleteSeconds: b.autoDeleteSeconds });
      pinRetention(this.deps.store, b.localPath, b.autoDeleteSeconds, this.deps.clock.now());
      if (fresh) this.deps.onFresh?.(b.localPath, manifest);
    }
    return manifest;
  }

  /** How often the manifest was changed in place since it was built: the same list with the same stamp holds the same entries. */
  stampOf(manifest: Manifest): number {
    return this.patches.get(manifest) ?? 0;
  }

  async isTrusted(localPath: string): Promise<boolean> {
    await this.waitInit(localPath);
    return this.deps.scanner.ensureHealthy(localPath);
  }

  /** A committed download joins the cached manifest and gets its expiry. */
  noteCommitted(localPath: string, entry: ManifestEntry): void {
    this.deps.scanner.noteCommitted(localPath, entry);
    const cached = this.deps.scanner.cached(localPath);
    if (cached) this.patches.set(cached, (this.patches.get(cached) ?? 0) + 1);
    const b = this.deps.bindings.forPath(localPath)[0]?.[1];
    const e = this.deps.store.load(localPath).get(entry.id);
    if (e && !e.retentionResolved) pinEntry(e, b?.autoDeleteSeconds, this.deps.clock.now());
  }
}
