// The sync engine: keeps each bound folder in step with the paired devices
// that share it. It creates the bindings, the peers' manifests, the index
// store, the scanner, the rows, the change detector, the peer links and the
// transfers, and hands each the others it works with. One file because it is
// the seam where those meet: page operations, incoming channel messages and
// the periodic sweeps.
import type { DecodedMessage } from '../link/messages';
import { ManifestAssembler } from '../link/manifestParts';
import { heldDigest } from '../link/manifestSummary';
import { PeerLinks } from '../link/peerLinks';
import type { IceServer, RtcFactory } from '../../../shared/lib/rtc';
import type { SyncSignalSender } from '../link/syncSignals';
import { PartialFiles } from '../transfer/partialFiles';
import { TransferManager } from '../transfer/transferManager';
import { expireFolder } from './autoDelete';
import { ChangeDetector, RESYNC_INTERVAL_MS } from './changeDetection';
import { FolderBindings, mayReceive, maySend, sameMode } from './folderBindings';
import { FolderRows, type UpdateCallback } from './folderRows';
import { establishFolderUuid } from './folderIdentity';
import { FolderScanner } from './folderScanner';
import type { IndexRecords } from './indexRecords';
import { IndexStore } from './indexStore';
import { LocalManifests } from './localManifests';
import { manifestDigest } from './manifestDigest';
import { OwnDataPaths } from './ownDataPaths';
import { PeerManifests } from './peerManifests';
import { applyRemoteDeletions } from './remoteDeletions';
import type { SyncFs } from './syncFs';
import { isoAt } from './time';
import { KEPT_VERSION_DAYS, moveToTrash, sweepTrash } from './trash';
import { consoleLogger, systemClock, type Clock, type FileState, type FolderBinding, type KvStore, type Logger, type Manifest, type TimerHandle } from './types';

export type { UpdateCallback } from './folderRows';
export { MANIFEST_PART_BYTES, MANIFEST_SPLIT_BYTES } from '../link/manifestParts';
export const AUTO_DELETE_INTERVAL_MS = 60_000;
export const TRASH_SWEEP_INTERVAL_MS = 3_600_000;

export interface EngineDeps {
  fs: SyncFs;
  kv: KvStore;
  /** Where folder indexes are kept between runs. */
  records: IndexRecords;
  rtc: RtcFactory;
  signaling: SyncSignalSender;
  iceServers?: IceServer[];
  logger?: Logger;
  clock?: Clock;
  random?: () => number;
}

export class SyncEngine {
  localId = '';
  readonly bindings = new FolderBindings();
  readonly desired = new Set<string>();
  readonly pathIndex = new Map<string, { deviceId: string; folderId: number }>();
  readonly peerManifests = new PeerManifests();
  private manifestParts = new ManifestAssembler();
  private untrustedWarnedAt = new Map<string, number>();
  /** The binding each peer manifest held was judged under: heard again under the same one, it needs no checking or learning anew. */
  private judged = new WeakMap<Manifest, FolderBinding>();
  /** `manifestDigest` of each peer manifest held: worked out once, not at each time it is heard again. */
  private healthDigests = new WeakMap<Manifest, string>();
  private unsubscribe?: () => void;
  private resyncTimer?: TimerHandle;
  private autoDeleteTimer?: TimerHandle;
  private trashTimer?: TimerHandle;

  readonly fs: SyncFs;
  readonly logger: Logger;
  readonly clock: Clock;
  readonly store: IndexStore;
  readonly scanner: FolderScanner;
  readonly local: LocalManifests;
  readonly rows: FolderRows;
  readonly transfers: TransferManager;
  readonly links: PeerLinks;
  readonly changes: ChangeDetector;
  /** The program's own folders inside each bound folder: never synced. */
  readonly ownData: OwnDataPaths;
  private readonly partials: PartialFiles;
  /** Bound folders found missing (removed, moved away, their drive unmounted): nothing is synced or deleted there. */
  private readonly missing = new Set<string>();
  /** Told when a bound folder is found missing, and when it is back. */
  onFolderHealth?: (localPath: string, ok: boolean) => void;
  /** Told when a version of a file no other device held is replaced by a newer one and kept in the folder's trash, at `trashPath`. */
  onVersionKept?: (localPath: string, path: string, trashPath: string) => void;
  /** Told when saves of a folder's index begin to fail (they are tried again), and when one succeeds again. */
  onIndexSaveHealth?: (localPath: string, ok: boolean) => void;

  constructor(deps: EngineDeps) {
    this.fs = deps.fs;
    this.logger = deps.logger ?? consoleLogger;
    this.clock = deps.clock ?? systemClock;
    const base = { fs: this.fs, logger: this.logger, clock: this.clock };
    const { bindings } = this;
    const ownData = (this.ownData = new OwnDataPaths(base));
    const partials = (this.partials = new PartialFiles({
      kv: deps.kv,
      clock: this.clock,
      logger: this.logger,
      onChange: (folder) => this.store.stateChanged(folder),
      isAway: (folder) => this.missing.has(folder),
    }));
    this.store = new IndexStore({
      ...base,
      kv: deps.kv,
      records: deps.records,
      markerUuid: (folder) => this.scanner.markerIdentity(folder),
      partials,
      onSaveHealth: (folder, ok) => this.onIndexSaveHealth?.(folder, ok),
    });
    this.scanner = new FolderScanner({ ...base, store: this.store, ownData });
    this.scanner.onMarkerMissing = (folder) => this.restoreMarker(folder);
    this.scanner.onListing = (folder, ok) => this.changes.noteListing(folder, ok);
    this.scanner.onMarkerBack = (folder) => this.changes.handleFsEvent(folder);
    this.scanner.onHealth = (folder, ok) => {
      if (ok === !this.missing.has(folder)) return;
      if (ok) {
        this.missing.delete(folder);
        // What waited while the folder was away (its state file) is written now.
        this.store.stateChanged(folder);
        // A folder away when its watch was asked for has none yet; never made again here.
        if (this.pathIndex.has(folder)) this.fs.watchFolder?.({ folderPath: folder, createMissing: false });
      } else this.missing.add(folder);
      this.onFolderHealth?.(folder, ok);
    };
    this.local = new LocalManifests({
      scanner: this.scanner,
      store: this.store,
      bindings,
      clock: this.clock,
      onFresh: (path, manifest) => this.changes.scheduleHotFileRescan(path, manifest),
    });
    this.links = new PeerLinks({
      rtc: deps.rtc,
      signaling: deps.signaling,
      // Until the server's list arrives, the build's fallback (none: host candidates only).
      iceServers: deps.iceServers ?? [],
      logger: this.logger,
      clock: this.clock,
      random: deps.random,
      localId: () => this.localId,
      isDesired: (p) => this.desired.has(p) || bindings.has(p),
      // A hello said again, or one after the wait for it, finds the manifests already sent on this channel: unchanged, they go as summaries.
      onChannelOpen: (p) => {
        this.sendAllManifests(p, true).catch((err) => this.logger.warn('[nuvok] sendAllManifests on open failed', err));
      },
      onMessage: (p, m) => void this.onPeerMessage(p, m),
      onChannelClose: (p) => this.onPeerDown(p),
      peerManifest: (p, f) => this.peerManifests.get(p, f),
      manifestStamp: (m) => this.local.stampOf(m),
    });
    this.rows = new FolderRows({
      clock: this.clock,
      bindings,
      store: this.store,
      isOpen: (p) => this.links.isOpen(p),
      downloadRunning: (p, f, path) => this.transfers.hasActiveFor(p, f, path),
    });
    this.transfers = new TransferManager({
      ...base,
      links: this.links,
      bindings,
      store: this.store,
      scanner: this.scanner,
      local: this.local,
      peerManifests: this.peerManifests,
      rows: this.rows,
      partials,
      onVersionKept: (...a) => this.onVersionKept?.(...a),
      ownData,
    });
    this.changes = new ChangeDetector({
      clock: this.clock,
      logger: this.logger,
      bindingsForPath: (path) => bindings.forPath(path),
      invalidate: (path) => this.scanner.invalidate(path),
      isOwnCommit: (path, name) => this.scanner.takeEcho(path, name),
      downloadsRunning: (path) => bindings.forPath(path).some(([, b]) => !!b.localPath && this.transfers.downloadsInto(b.localPath)),
      rescanAndAnnounce: (d, b) => this.rescanAndAnnounce(d, b),
      forceSync: () => this.forceSync(),
      openDevices: () => this.links.openPeers(),
      bindingsOf: (d) => bindings.of(d),
      resendAllManifests: (d) => this.sendAllManifests(d, true),
    });
  }

  // ---- page operations ----

  /** The stored folder indexes are read: the page waits for this before the engine does any work. */
  ready(): Promise<void> {
    return this.store.open();
  }

  init(localId: string, onUpdate: UpdateCallback): void {
    this.localId = localId;
    this.rows.onUpdate = onUpdate;
    this.unsubscribe?.();
    this.unsubscribe = this.fs.onFolderChange?.((c) => this.changes.handleFsEvent(c.folderPath, c.filename ?? undefined));
    const { clock } = this;
    if (this.resyncTimer === undefined) {
      this.resyncTimer = clock.setInterval(() => {
        this.changes.resyncAllPeers().catch((err) => this.logger.warn('[nuvok] periodic resync failed', err));
      }, RESYNC_INTERVAL_MS);
    }
    if (this.autoDeleteTimer === undefined) {
      this.autoDeleteTimer = clock.setInterval(() => {
        this.runAutoDeleteSweep().catch((err) => this.logger.warn('[nuvok] auto-delete sweep failed', err));
      }, AUTO_DELETE_INTERVAL_MS);
      this.runAutoDeleteSweep().catch((err) => this.logger.warn('[nuvok] initial auto-delete sweep failed', err));
    }
    if (this.trashTimer === undefined) {
      this.trashTimer = clock.setInterval(() => {
        this.runTrashSweep().catch((err) => this.logger.warn('[nuvok] trash sweep failed', err));
      }, TRASH_SWEEP_INTERVAL_MS);
    }
  }

  /** Stop for good (the program closes): no timers, events, links or bindings remain. */
  dispose(): void {
    this.unsubscribe?.();
    this.unsubscribe = undefined;
    for (const t of [this.resyncTimer, this.autoDeleteTimer, this.trashTimer]) if (t !== undefined) this.clock.clearInterval(t);
    this.resyncTimer = this.autoDeleteTimer = this.trashTimer = undefined;
    this.desired.clear();
    for (const d of this.bindings.devices()) this.bindings.set(d, []);
    this.links.disposeAll();
    this.store.dispose();
    this.partials.dispose();
  }

  /** The page goes away: what waits for web storage is written now; the engine runs on. */
  flush(): void {
    this.store.flush();
    this.partials.flush();
  }

  setIceServers(list: IceServer[]): void {
    this.links.setIceServers(list);
  }

  connectPeer(deviceId: string): void {
    this.desired.add(deviceId);
    this.links.connect(deviceId);
  }

  disconnectPeer(deviceId: string): void {
    this.desired.delete(deviceId);
    this.links.disconnect(deviceId);
    this.transfers.purgePeer(deviceId);
    this.dropPeerManifests(deviceId);
    void this.seedLocalFileState(deviceId, this.bindings.of(deviceId));
  }

  handleSignal(deviceId: string, payload: { type?: unknown; [k: string]: unknown }): Promise<void> {
    return this.links.handleSignal(deviceId, payload);
  }

  notifyFolderChanged(path?: string | null): Promise<void> {
    return this.changes.notifyFolderChanged(path);
  }

  setDeviceFolders(deviceId: string, list: FolderBinding[]): void {
    const old = this.bindings.set(deviceId, list);
    if (list.length > 0) this.desired.add(deviceId);
    for (const b of old) {
      if (!b.localPath || this.bindings.forPath(b.localPath).length > 0) continue;
      this.fs.unwatchFolder?.({ folderPath: b.localPath });
      this.pathIndex.delete(b.localPath);
      this.local.forget(b.localPath);
      this.ownData.forget(b.localPath);
      this.scanner.invalidate(b.localPath);
    }
    const inits: Promise<void>[] = [];
    for (const b of list) {
      if (!b.localPath) continue;
      const path = b.localPath;
      const before = old.find((o) => o.folderId === b.folderId);
      if (!before || before.localPath !== path || !sameMode(before, b)) {
        this.scanner.invalidate(path);
        this.transfers.clearFailedDownloads(deviceId);
      }
      this.pathIndex.set(path, { deviceId, folderId: b.folderId });
      // Only a folder never bound here is made when missing (the one the user just chose). One whose
      // identity or files are known is away, even after its index was lost: it is not made again empty.
      const createMissing = () => !this.store.getFolderUuid(path) && !this.store.knowsFiles(path);
      this.fs.watchFolder?.({ folderPath: path, createMissing: createMissing() });
      const init = (async () => {
        try {
          await this.ownData.load(path);
          await establishFolderUuid({ scanner: this.scanner, store: this.store, localId: () => this.localId }, path, b.folderId, true);
          await this.store.hydrate(path);
          await this.transfers.sweepPartials(path);
        } catch (err) {
          this.logger.warn('[nuvok] folder initialisation failed for', path, err);
        }
        this.scanner.invalidate(path);
        this.fs.watchFolder?.({ folderPath: path, createMissing: createMissing() });
      })();
      this.local.startInit(path, init);
      inits.push(init);
    }
    void Promise.all(inits).then(async () => {
      await this.seedLocalFileState(deviceId, list);
      for (const b of list) {
        const stored = this.peerManifests.get(deviceId, b.folderId);
        if (b.localPath && stored.length > 0) await this.handleIncomingManifest(deviceId, b.folderId, stored, this.judgedUnder(stored, b));
      }
      // The same bindings again (the pairings reloaded) leave the manifests as the peer holds them: said again as summaries.
      if (this.links.isOpen(deviceId)) await this.sendAllManifests(deviceId, true).catch((err) => this.logger.warn('[nuvok] sendAllManifests on rebind failed', err));
    });
  }

  async forceSync(deviceId?: string): Promise<boolean> {
    this.transfers.clearFailedDownloads(deviceId);
    const targets = deviceId !== undefined ? [deviceId] : [...new Set([...this.links.openPeers(), ...this.bindings.devices()])];
    let started = false;
    for (const d of targets) {
      const bindings = this.bindings.of(d);
      for (const b of bindings) if (b.localPath) this.scanner.invalidate(b.localPath);
      await this.seedLocalFileState(d, bindings);
      if (this.links.isOpen(d)) {
        await this.sendAllManifests(d);
        for (const b of bindings) {
          const stored = this.peerManifests.get(d, b.folderId);
          if (!b.localPath || !mayReceive(b) || stored.length === 0) continue;
          this.transfers.scheduleDownloads(d, b.folderId, stored, await this.getLocalManifest(d, b.folderId));
        }
        started = true;
      } else {
        this.links.connect(d, true);
      }
    }
    return started;
  }

  private async restoreMarker(folder: string): Promise<boolean> {
    const folderId = this.bindings.forPath(folder)[0]?.[1].folderId ?? this.pathIndex.get(folder)?.folderId;
    if (folderId === undefined) return false;
    await establishFolderUuid({ scanner: this.scanner, store: this.store, localId: () => this.localId }, folder, folderId, false);
    return (await this.scanner.folderTrust(folder)) === 'ok';
  }

  /** The local paths of bound folders that are missing now. */
  missingFolders(): string[] {
    return [...this.missing];
  }

  // ---- manifests ----

  getLocalManifest(deviceId: string, folderId: number): Promise<Manifest> {
    return this.local.forBinding(deviceId, folderId);
  }

  /** Every manifest the device is sent; `resend`: one the device may already hold from this channel goes as a summary when unchanged (see `resendManifest`). */
  async sendAllManifests(deviceId: string, resend = false): Promise<void> {
    if (!this.links.isOpen(deviceId)) return;
    for (const b of this.bindings.of(deviceId)) {
      if (!maySend(b)) continue;
      const local = await this.getLocalManifest(deviceId, b.folderId);
      if (resend) this.links.resendManifest(deviceId, b.folderId, local);
      else this.sendManifest(deviceId, b.folderId, local);
    }
  }

  /** A manifest too large for one channel message goes in parts to peers that can join them. */
  sendManifest(deviceId: string, folderId: number, manifest: Manifest): boolean {
    return this.links.sendManifest(deviceId, folderId, manifest);
  }

  async onPeerMessage(deviceId: string, msg: DecodedMessage): Promise<void> {
    const folderId = msg.folderId as number;
    try {
      switch (msg.type) {
        case 'manifest': {
          if (!Array.isArray(msg.manifest) || typeof folderId !== 'number') return;
          const full = this.manifestParts.take(deviceId, msg);
          if (full) await this.handleIncomingManifest(deviceId, folderId, full);
          return;
        }
        case 'manifest_summary':
          if (typeof folderId !== 'number') return;
          return await this.onManifestSummary(deviceId, folderId, msg.count, msg.digest);
        case 'manifest_request': {
          if (typeof folderId !== 'number' || !this.bindings.get(deviceId, folderId) || !this.bindings.maySend(deviceId, folderId)) return;
          this.sendManifest(deviceId, folderId, await this.getLocalManifest(deviceId, folderId));
          return;
        }
        case 'request_chunk':
          return await this.transfers.handleChunkRequest(deviceId, folderId, msg.path as string, msg.offset as number, msg.size as number);
        case 'chunk_data':
          return await this.transfers.handleChunkData(
            deviceId,
            folderId,
            msg.path as string,
            msg.offset as number,
            msg.data instanceof Uint8Array ? msg.data : typeof msg.base64Data === 'string' ? msg.base64Data : null,
            msg.totalSize as number,
          );
        case 'chunk_eof':
          return await this.transfers.finishOnEof(deviceId, folderId, msg.path as string);
        case 'transfer_ack':
          return this.transfers.handleTransferAck(deviceId, folderId, msg.path as string);
        default:
          return;
      }
    } catch (err) {
      this.logger.warn('[nuvok] handling peer message failed', msg.type, err);
    }
  }

  /**
   * The peer says again the manifest it sent last: when it is the one held,
   * it is taken as that manifest heard again (the held list itself, so
   * nothing is parsed or walked anew); else the whole list is asked for.
   */
  private async onManifestSummary(deviceId: string, folderId: number, count: unknown, digest: unknown): Promise<void> {
    const held = this.peerManifests.get(deviceId, folderId);
    if (held.length === count && heldDigest(held) === digest) return this.handleIncomingManifest(deviceId, folderId, held, true);
    this.links.send(deviceId, { type: 'manifest_request', folderId });
  }

  /** `again`: the manifest is the one held, heard again (already checked, and kept as it is). */
  async handleIncomingManifest(deviceId: string, folderId: number, manifest: Manifest, again = false): Promise<void> {
    if (!again) manifest = manifest.filter((e) => e && typeof e === 'object' && typeof e.id === 'string');
    const previousPeerManifest = this.peerManifests.get(deviceId, folderId);
    this.peerManifests.set(deviceId, folderId, manifest);
    const b = this.bindings.get(deviceId, folderId);
    if (!b?.localPath) return;
    const path = b.localPath;
    // From here on it is being judged under this binding: heard again meanwhile (the binding given again), it is not judged anew.
    if (!again) this.judged.set(manifest, b);
    await this.local.waitInit(path);
    // The peer's own list is kept and heard again as it came; what is judged here leaves out the program's own folders.
    const theirs = this.ownData.leaveOut(path, manifest);
    let digest = this.healthDigests.get(manifest);
    if (digest === undefined) this.healthDigests.set(manifest, (digest = manifestDigest(manifest)));
    const heard = this.store.getHealth(path)?.get(deviceId);
    // The same manifest again (the periodic resync): its time is kept in memory and
    // goes out with the next state write; rewriting the whole state file for it cost a large folder dearly at rest.
    if (heard?.lastManifestDigest === digest) heard.lastManifestAt = isoAt(this.clock.now());
    else this.store.recordPeerHealth(path, deviceId, { lastManifestAt: isoAt(this.clock.now()), lastManifestDigest: digest });
    if (this.bindings.mayReceive(deviceId, folderId)) {
      const removed = await applyRemoteDeletions(
        {
          fs: this.fs,
          store: this.store,
          scanner: this.scanner,
          logger: this.logger,
          clock: this.clock,
          getLocalManifest: (d, f) => this.getLocalManifest(d, f),
          untrustedWarnedAt: this.untrustedWarnedAt,
          previousPeerManifest,
          downloadingInto: (p) => this.transfers.isDownloadingInto(path, p),
          whileRemoving: (p, act) => this.transfers.whileRemoving(path, p, act),
        },
        deviceId,
        folderId,
        path,
        theirs,
        b.trashRetentionDays ?? null,
      );
      // What a peer holding the same version says came before it (a manifest heard again told it already).
      const learned = !again && this.store.learnHistory(path, theirs);
      if (removed || learned) this.scanner.invalidate(path);
    }
    const local = await this.getLocalManifest(deviceId, folderId);
    this.rows.refresh(deviceId, folderId, theirs, local);
    if (this.bindings.mayReceive(deviceId, folderId)) this.transfers.scheduleDownloads(deviceId, folderId, manifest, local);
  }

  /** Whether a held manifest was judged under a binding of the same folder path and mode as `b`. */
  private judgedUnder(manifest: Manifest, b: FolderBinding): boolean {
    const under = this.judged.get(manifest);
    return !!under && under.localPath === b.localPath && sameMode(under, b);
  }

  private dropPeerManifests(deviceId: string): void {
    this.peerManifests.dropPeer(deviceId);
    this.manifestParts.dropPeer(deviceId);
  }

  private onPeerDown(deviceId: string): void {
    this.transfers.clearForPeer(deviceId);
    this.dropPeerManifests(deviceId);
  }

  private async rescanAndAnnounce(deviceId: string, b: FolderBinding): Promise<void> {
    const local = await this.getLocalManifest(deviceId, b.folderId);
    if (this.links.isOpen(deviceId) && maySend(b)) this.sendManifest(deviceId, b.folderId, local);
    this.rows.refresh(deviceId, b.folderId, this.peerManifests.get(deviceId, b.folderId), local);
  }

  // ---- interface rows ----

  updateFilesState(deviceId: string, folderId: number, rows: FileState[]): void {
    this.rows.replace(deviceId, folderId, rows);
  }

  async seedLocalFileState(deviceId: string, bindings: FolderBinding[]): Promise<void> {
    for (const b of bindings) {
      if (!b.localPath) continue;
      try {
        const local = await this.getLocalManifest(deviceId, b.folderId);
        this.rows.refresh(deviceId, b.folderId, this.peerManifests.get(deviceId, b.folderId), local);
      } catch (err) {
        this.logger.warn('[nuvok] failed to seed local file state for', b.localPath, err);
      }
    }
  }

  // ---- retention ----

  async runAutoDeleteSweep(): Promise<void> {
    if (!this.fs.deleteFile) return;
    const start = this.clock.now();
    for (const [d, b] of this.bindings.distinctFolders()) {
      const path = b.localPath!;
      try {
        await this.local.waitInit(path);
        if (await expireFolder(this.fs, this.store, this.logger, path, b.trashRetentionDays, start)) {
          this.scanner.invalidate(path);
          await this.seedLocalFileState(d, [b]);
        }
      } catch (err) {
        this.logger.warn('[nuvok] auto-delete sweep failed for folder', path, err);
      }
    }
  }

  async runTrashSweep(): Promise<void> {
    for (const [, b] of this.bindings.distinctFolders()) {
      await this.transfers.sweepPartials(b.localPath!).catch((err) => this.logger.warn('[nuvok] partial file sweep failed for folder', b.localPath, err));
      // A folder that keeps no trash still holds the versions sync kept there, for a bounded time.
      const days = b.trashRetentionDays ?? KEPT_VERSION_DAYS;
      if (days <= 0) continue;
      try {
        await sweepTrash(this.fs, b.localPath!, days, this.logger, this.clock.now);
      } catch (err) {
        this.logger.warn('[nuvok] trash sweep failed for folder', b.localPath, err);
      }
    }
  }

  async deleteFileFromFolder(folderPath: string, relativePath: string, trashRetentionDays: number | null | undefined): Promise<void> {
    if (trashRetentionDays != null && (this.fs.renameFile || this.fs.writeFileChunk)) {
      if (await moveToTrash(this.fs, folderPath, relativePath, consoleLogger, this.clock.now)) return;
      throw new Error('delete failed');
    }
    if (!this.fs.deleteFile) throw new Error('delete not supported');
    if ((await this.fs.deleteFile({ folderPath, relativePath })) !== true) throw new Error('delete failed');
  }
}
