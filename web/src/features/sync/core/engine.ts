// The sync engine: keeps each bound folder in step with the paired devices
// that share it. It owns the bindings and the peers' manifests, and connects
// the index store, the scanner, the change detector, the peer links and the
// transfers. One file because it is the seam where those meet: page
// operations, incoming channel messages and the periodic sweeps.
import { CAP_MANIFEST_PARTS, type ChannelMessage, type DecodedMessage, type ManifestMessage } from '../link/messages';
import { PeerLinks } from '../link/peerLinks';
import type { IceServer, RtcFactory } from '../../../shared/lib/rtc';
import type { SyncSignalSender } from '../link/syncSignals';
import { TransferManager } from '../transfer/transferManager';
import { expireFolder, pinEntry, pinRetention } from './autoDelete';
import { ChangeDetector, RESYNC_INTERVAL_MS } from './changeDetection';
import { RowTable, buildFileRows } from './fileStates';
import { establishFolderUuid } from './folderIdentity';
import { normalizeFolderPath } from './folderPaths';
import { FolderScanner } from './folderScanner';
import { IndexStore } from './indexStore';
import { baseName } from './internalPaths';
import { manifestDigest } from './manifestDigest';
import { applyRemoteDeletions } from './remoteDeletions';
import { utf8Length } from './utf8Length';
import type { SyncFs } from './syncFs';
import { isoAt } from './time';
import { moveToTrash, sweepTrash } from './trash';
import { consoleLogger, systemClock, type Clock, type FileState, type FileStatus, type FolderBinding, type KvStore, type Logger, type Manifest, type TimerHandle } from './types';

export const AUTO_DELETE_INTERVAL_MS = 60_000;
export const TRASH_SWEEP_INTERVAL_MS = 3_600_000;
/** Manifests above this many bytes are split for peers that can reassemble them. */
export const MANIFEST_SPLIT_BYTES = 200_000;
export const MANIFEST_PART_BYTES = 120_000;
export const ROW_UPDATE_MS = 100;
const MAX_MANIFEST_PARTS = 100_000;

export interface EngineDeps {
  fs: SyncFs;
  kv: KvStore;
  rtc: RtcFactory;
  signaling: SyncSignalSender;
  iceServers?: IceServer[];
  logger?: Logger;
  clock?: Clock;
  random?: () => number;
}

export type UpdateCallback = (deviceId: string, folderId: number, rows: FileState[]) => void;

const pairKey = (deviceId: string, folderId: number) => `${deviceId}:${folderId}`;
const modeOf = (b: FolderBinding) => b.mode || 'send_receive';
const mayReceive = (b: FolderBinding | undefined) => !!b && modeOf(b) !== 'send_only';
const maySend = (b: FolderBinding | undefined) => !!b && modeOf(b) !== 'receive_only';

export class SyncEngine {
  localId = '';
  private onUpdate?: UpdateCallback;
  readonly folders = new Map<string, FolderBinding[]>();
  readonly desired = new Set<string>();
  readonly pathIndex = new Map<string, { deviceId: string; folderId: number }>();
  readonly folderInit = new Map<string, Promise<void>>();
  readonly peerManifests = new Map<string, Manifest>();
  readonly fileStates = new Map<string, RowTable>();
  /** Rows changed one at a time reach the page together, once per this many ms at most. */
  private rowsDue = new Map<string, TimerHandle>();
  private manifestParts = new Map<string, { id: string; next: number; entries: Manifest }>();
  private untrustedWarnedAt = new Map<string, number>();
  private ownCommits = new Set<string>();
  private manifestsSeen = new Map<string, { manifest: Manifest; autoDeleteSeconds: number | null | undefined }>();
  private unsubscribe?: () => void;
  private resyncTimer?: TimerHandle;
  private autoDeleteTimer?: TimerHandle;
  private trashTimer?: TimerHandle;

  readonly fs: SyncFs;
  readonly logger: Logger;
  readonly clock: Clock;
  readonly store: IndexStore;
  readonly scanner: FolderScanner;
  readonly transfers: TransferManager;
  readonly links: PeerLinks;
  readonly changes: ChangeDetector;

  constructor(private deps: EngineDeps) {
    this.fs = deps.fs;
    this.logger = deps.logger ?? consoleLogger;
    this.clock = deps.clock ?? systemClock;
    const base = { fs: this.fs, logger: this.logger, clock: this.clock };
    this.store = new IndexStore({ ...base, kv: deps.kv });
    this.scanner = new FolderScanner({ ...base, store: this.store });
    this.scanner.onMarkerMissing = (folder) => this.restoreMarker(folder);
    this.scanner.onListing = (folder, ok) => this.changes.noteListing(folder, ok);
    this.transfers = new TransferManager({
      ...base,
      send: (p, m) => this.send(p, m),
      isOpen: (p) => this.links.isOpen(p),
      getBinding: (p, f) => this.getBinding(p, f),
      canSendTo: (p, f) => this.canSendTo(p, f),
      canReceiveFrom: (p, f) => this.canReceiveFrom(p, f),
      getLocalManifest: (p, f) => this.getLocalManifest(p, f),
      invalidateFolder: (path) => this.scanner.invalidate(path),
      getIndexEntry: (path, rel) => this.store.load(path).get(rel),
      getPeerManifest: (p, f) => this.peerManifests.get(pairKey(p, f)) ?? [],
      rowStatus: (p, f, path) => this.fileStates.get(pairKey(p, f))?.status(path),
      setRowStatus: (p, f, path, status, progress) => this.setRowStatus(p, f, path, status, progress),
      refreshFilesState: (p, f, peer, local) => this.refreshFilesState(p, f, peer, local),
      isFolderTrusted: (path) => this.isFolderTrusted(path),
      onFileDownloaded: (path, entry) => this.store.recordDownloadedFile(path, entry),
      holdPath: (path, rel) => this.scanner.holdPath(path, rel),
      releasePath: (path, rel) => this.scanner.releasePath(path, rel),
      noteCommitting: (path, rel) => void this.ownCommits.add(`${normalizeFolderPath(path)}\0${baseName(rel)}`),
      noteCommitted: (path, entry) => {
        this.scanner.noteCommitted(path, entry);
        const b = this.bindingsForPath(path)[0]?.[1];
        const e = this.store.load(path).get(entry.id);
        if (e && !e.retentionResolved) pinEntry(e, b?.autoDeleteSeconds, this.clock.now());
      },
      onTransferCommitted: (p, f) => {
        const b = this.getBinding(p, f);
        if (b?.localPath) this.store.recordPeerHealth(b.localPath, p, { lastTransferAt: isoAt(this.clock.now()) });
      },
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
      isDesired: (p) => this.desired.has(p) || (this.folders.get(p)?.length ?? 0) > 0,
      onChannelOpen: (p) => {
        this.sendAllManifests(p).catch((err) => this.logger.warn('[nuvok] sendAllManifests on open failed', err));
      },
      onMessage: (p, m) => void this.onPeerMessage(p, m),
      onChannelClose: (p) => this.onPeerDown(p),
    });
    this.changes = new ChangeDetector({
      clock: this.clock,
      logger: this.logger,
      bindingsForPath: (path) => this.bindingsForPath(path),
      invalidate: (path) => this.scanner.invalidate(path),
      isOwnCommit: (path, name) => this.ownCommits.delete(`${normalizeFolderPath(path)}\0${name}`),
      rescanAndAnnounce: (d, b) => this.rescanAndAnnounce(d, b),
      forceSync: () => this.forceSync(),
      openDevices: () => this.links.openPeers(),
      bindingsOf: (d) => this.folders.get(d) ?? [],
      sendAllManifests: (d) => this.sendAllManifests(d),
    });
  }

  // ---- page operations ----

  init(localId: string, onUpdate: UpdateCallback): void {
    this.localId = localId;
    this.onUpdate = onUpdate;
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
    void this.seedLocalFileState(deviceId, this.folders.get(deviceId) ?? []);
  }

  handleSignal(deviceId: string, payload: { type?: unknown; [k: string]: unknown }): Promise<void> {
    return this.links.handleSignal(deviceId, payload);
  }

  notifyFolderChanged(path?: string | null): Promise<void> {
    return this.changes.notifyFolderChanged(path);
  }

  setDeviceFolders(deviceId: string, list: FolderBinding[]): void {
    const old = this.folders.get(deviceId) ?? [];
    this.folders.set(deviceId, list);
    if (list.length > 0) this.desired.add(deviceId);
    for (const b of old) {
      if (!b.localPath || this.bindingsForPath(b.localPath).length > 0) continue;
      this.fs.unwatchFolder?.({ folderPath: b.localPath });
      this.pathIndex.delete(b.localPath);
      this.folderInit.delete(b.localPath);
      this.scanner.invalidate(b.localPath);
    }
    const inits: Promise<void>[] = [];
    for (const b of list) {
      if (!b.localPath) continue;
      const path = b.localPath;
      const before = old.find((o) => o.folderId === b.folderId);
      if (!before || before.localPath !== path || modeOf(before) !== modeOf(b)) {
        this.scanner.invalidate(path);
        this.transfers.clearFailedDownloads(deviceId);
      }
      this.pathIndex.set(path, { deviceId, folderId: b.folderId });
      this.fs.watchFolder?.({ folderPath: path });
      const init = (async () => {
        try {
          await establishFolderUuid({ scanner: this.scanner, store: this.store, localId: () => this.localId }, path, b.folderId, true);
          await this.store.hydrate(path);
        } catch (err) {
          this.logger.warn('[nuvok] folder initialisation failed for', path, err);
        }
        this.scanner.invalidate(path);
        this.fs.watchFolder?.({ folderPath: path });
      })();
      this.folderInit.set(path, init);
      inits.push(init);
    }
    void Promise.all(inits).then(async () => {
      await this.seedLocalFileState(deviceId, list);
      for (const b of list) {
        const stored = this.peerManifests.get(pairKey(deviceId, b.folderId));
        if (b.localPath && stored && stored.length > 0) await this.handleIncomingManifest(deviceId, b.folderId, stored);
      }
      if (this.links.isOpen(deviceId)) await this.sendAllManifests(deviceId).catch((err) => this.logger.warn('[nuvok] sendAllManifests on rebind failed', err));
    });
  }

  async forceSync(deviceId?: string): Promise<boolean> {
    this.transfers.clearFailedDownloads(deviceId);
    const targets = deviceId !== undefined ? [deviceId] : [...new Set([...this.links.openPeers(), ...[...this.folders].filter(([, l]) => l.length > 0).map(([d]) => d)])];
    let started = false;
    for (const d of targets) {
      const bindings = this.folders.get(d) ?? [];
      for (const b of bindings) if (b.localPath) this.scanner.invalidate(b.localPath);
      await this.seedLocalFileState(d, bindings);
      if (this.links.isOpen(d)) {
        await this.sendAllManifests(d);
        for (const b of bindings) {
          const stored = this.peerManifests.get(pairKey(d, b.folderId));
          if (!b.localPath || !this.canReceiveFrom(d, b.folderId) || !stored || stored.length === 0) continue;
          this.transfers.scheduleDownloads(d, b.folderId, stored, await this.getLocalManifest(d, b.folderId));
        }
        started = true;
      } else {
        this.links.connect(d, true);
      }
    }
    return started;
  }

  // ---- bindings ----

  getBinding(deviceId: string, folderId: number): FolderBinding | undefined {
    return (this.folders.get(deviceId) ?? []).find((b) => b.folderId === folderId);
  }

  canSendTo(deviceId: string, folderId: number): boolean {
    return maySend(this.getBinding(deviceId, folderId));
  }

  canReceiveFrom(deviceId: string, folderId: number): boolean {
    return mayReceive(this.getBinding(deviceId, folderId));
  }

  bindingsForPath(path: string): Array<[string, FolderBinding]> {
    const want = normalizeFolderPath(path);
    const out: Array<[string, FolderBinding]> = [];
    for (const [d, list] of this.folders) for (const b of list) if (b.localPath && normalizeFolderPath(b.localPath) === want) out.push([d, b]);
    return out;
  }

  private async waitInit(path: string): Promise<void> {
    await this.folderInit.get(path);
  }

  private async isFolderTrusted(path: string): Promise<boolean> {
    await this.waitInit(path);
    return this.scanner.ensureHealthy(path);
  }

  private async restoreMarker(folder: string): Promise<boolean> {
    const folderId = this.bindingsForPath(folder)[0]?.[1].folderId ?? this.pathIndex.get(folder)?.folderId;
    if (folderId === undefined) return false;
    await establishFolderUuid({ scanner: this.scanner, store: this.store, localId: () => this.localId }, folder, folderId, false);
    return (await this.scanner.folderTrust(folder)) === 'ok';
  }

  // ---- manifests ----

  async getLocalManifest(deviceId: string, folderId: number): Promise<Manifest> {
    const b = this.getBinding(deviceId, folderId);
    if (!b?.localPath) return [];
    await this.waitInit(b.localPath);
    const manifest = await this.scanner.buildLocalManifest(b.localPath);
    // Expiries and hot files only change with a new manifest; a cached one
    // was already looked at, and the downloads patched into it since were
    // pinned when they were recorded (files being written show only in scans).
    const seen = this.manifestsSeen.get(b.localPath);
    const fresh = !seen || seen.manifest !== manifest;
    if (fresh || seen.autoDeleteSeconds !== b.autoDeleteSeconds) {
      this.manifestsSeen.set(b.localPath, { manifest, autoDeleteSeconds: b.autoDeleteSeconds });
      pinRetention(this.store, b.localPath, b.autoDeleteSeconds, this.clock.now());
      if (fresh) this.changes.scheduleHotFileRescan(b.localPath, manifest);
    }
    return manifest;
  }

  async sendAllManifests(deviceId: string): Promise<void> {
    if (!this.links.isOpen(deviceId)) return;
    for (const b of this.folders.get(deviceId) ?? []) {
      if (!maySend(b)) continue;
      this.sendManifest(deviceId, b.folderId, await this.getLocalManifest(deviceId, b.folderId));
    }
  }

  private send(deviceId: string, msg: ChannelMessage): boolean {
    if (msg.type === 'manifest') return this.sendManifest(deviceId, msg.folderId, msg.manifest);
    return this.links.send(deviceId, msg);
  }

  /** A manifest too large for one channel message goes in parts to peers that can join them. */
  sendManifest(deviceId: string, folderId: number, manifest: Manifest): boolean {
    const whole: ManifestMessage = { type: 'manifest', folderId, manifest };
    if (!this.links.hasCap(deviceId, CAP_MANIFEST_PARTS) || utf8Length(JSON.stringify(whole), MANIFEST_SPLIT_BYTES) <= MANIFEST_SPLIT_BYTES) {
      return this.links.send(deviceId, whole);
    }
    const parts: Manifest[] = [[]];
    let bytes = 0;
    for (const e of manifest) {
      const n = utf8Length(JSON.stringify(e)) + 1;
      if (bytes + n > MANIFEST_PART_BYTES && parts[parts.length - 1].length > 0) {
        parts.push([]);
        bytes = 0;
      }
      parts[parts.length - 1].push(e);
      bytes += n;
    }
    const id = `${this.clock.now().toString(36)}-${Math.floor((this.deps.random ?? Math.random)() * 1e9).toString(36)}`;
    let ok = true;
    parts.forEach((slice, index) => {
      ok = this.links.send(deviceId, { type: 'manifest', folderId, manifest: slice, part: { id, index, count: parts.length } }) && ok;
    });
    return ok;
  }

  /** Joins the parts of a split manifest; answers the whole list once complete. */
  private assemble(deviceId: string, msg: DecodedMessage): Manifest | null {
    const manifest = msg.manifest as Manifest;
    const part = msg.part as { id?: unknown; index?: unknown; count?: unknown } | undefined;
    if (part === undefined) return manifest;
    const key = pairKey(deviceId, msg.folderId as number);
    const { id, index, count } = part ?? {};
    if (typeof id !== 'string' || !Number.isInteger(index) || !Number.isInteger(count) || (count as number) < 1 || (count as number) > MAX_MANIFEST_PARTS) {
      this.manifestParts.delete(key);
      return null;
    }
    let acc = this.manifestParts.get(key);
    if (index === 0) {
      acc = { id, next: 0, entries: [] };
      this.manifestParts.set(key, acc);
    }
    if (!acc || acc.id !== id || acc.next !== index) {
      this.manifestParts.delete(key);
      return null;
    }
    acc.entries.push(...manifest);
    acc.next++;
    if (acc.next < (count as number)) return null;
    this.manifestParts.delete(key);
    return acc.entries;
  }

  async onPeerMessage(deviceId: string, msg: DecodedMessage): Promise<void> {
    const folderId = msg.folderId as number;
    try {
      switch (msg.type) {
        case 'manifest': {
          if (!Array.isArray(msg.manifest) || typeof folderId !== 'number') return;
          const full = this.assemble(deviceId, msg);
          if (full) await this.handleIncomingManifest(deviceId, folderId, full);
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
            typeof msg.base64Data === 'string' ? msg.base64Data : null,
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

  async handleIncomingManifest(deviceId: string, folderId: number, manifest: Manifest): Promise<void> {
    manifest = manifest.filter((e) => e && typeof e === 'object' && typeof e.id === 'string');
    this.peerManifests.set(pairKey(deviceId, folderId), manifest);
    const b = this.getBinding(deviceId, folderId);
    if (!b?.localPath) return;
    const path = b.localPath;
    await this.waitInit(path);
    this.store.recordPeerHealth(path, deviceId, { lastManifestAt: isoAt(this.clock.now()), lastManifestDigest: manifestDigest(manifest) });
    if (this.canReceiveFrom(deviceId, folderId)) {
      const removed = await applyRemoteDeletions(
        {
          fs: this.fs,
          store: this.store,
          scanner: this.scanner,
          logger: this.logger,
          clock: this.clock,
          getLocalManifest: (d, f) => this.getLocalManifest(d, f),
          untrustedWarnedAt: this.untrustedWarnedAt,
        },
        deviceId,
        folderId,
        path,
        manifest,
        b.trashRetentionDays ?? null,
      );
      if (removed) this.scanner.invalidate(path);
    }
    const local = await this.getLocalManifest(deviceId, folderId);
    this.refreshFilesState(deviceId, folderId, manifest, local);
    if (this.canReceiveFrom(deviceId, folderId)) this.transfers.scheduleDownloads(deviceId, folderId, manifest, local);
  }

  private dropPeerManifests(deviceId: string): void {
    for (const k of [...this.peerManifests.keys()]) if (k.startsWith(deviceId + ':')) this.peerManifests.delete(k);
    for (const k of [...this.manifestParts.keys()]) if (k.startsWith(deviceId + ':')) this.manifestParts.delete(k);
  }

  private onPeerDown(deviceId: string): void {
    this.transfers.clearForPeer(deviceId);
    this.dropPeerManifests(deviceId);
  }

  private async rescanAndAnnounce(deviceId: string, b: FolderBinding): Promise<void> {
    const local = await this.getLocalManifest(deviceId, b.folderId);
    if (this.links.isOpen(deviceId) && maySend(b)) this.sendManifest(deviceId, b.folderId, local);
    this.refreshFilesState(deviceId, b.folderId, this.peerManifests.get(pairKey(deviceId, b.folderId)) ?? [], local);
  }

  // ---- interface rows ----

  refreshFilesState(deviceId: string, folderId: number, peer: Manifest, local: Manifest): void {
    const b = this.getBinding(deviceId, folderId);
    const rows = buildFileRows(peer, local, this.fileStates.get(pairKey(deviceId, folderId))?.rows() ?? [], {
      canReceive: this.canReceiveFrom(deviceId, folderId),
      channelOpen: this.links.isOpen(deviceId),
      downloadRunning: (p) => this.transfers.hasActiveFor(deviceId, folderId, p),
      indexEntry: b?.localPath ? (p) => this.store.load(b.localPath!).get(p) : undefined,
    });
    this.updateFilesState(deviceId, folderId, rows);
  }

  updateFilesState(deviceId: string, folderId: number, rows: FileState[]): void {
    const key = pairKey(deviceId, folderId);
    const due = this.rowsDue.get(key);
    if (due !== undefined) {
      this.clock.clearTimeout(due);
      this.rowsDue.delete(key);
    }
    this.fileStates.set(key, new RowTable(rows));
    this.onUpdate?.(deviceId, folderId, rows);
  }

  /** One row's status (transfer progress): the page hears of it shortly, together with the others. */
  setRowStatus(deviceId: string, folderId: number, path: string, status: FileStatus, progress?: number): void {
    const key = pairKey(deviceId, folderId);
    const table = this.fileStates.get(key);
    if (!table?.setStatus(path, status, progress) || this.rowsDue.has(key)) return;
    this.rowsDue.set(
      key,
      this.clock.setTimeout(() => {
        this.rowsDue.delete(key);
        const now = this.fileStates.get(key);
        if (now) this.onUpdate?.(deviceId, folderId, now.rows());
      }, ROW_UPDATE_MS),
    );
  }

  async seedLocalFileState(deviceId: string, bindings: FolderBinding[]): Promise<void> {
    for (const b of bindings) {
      if (!b.localPath) continue;
      try {
        const local = await this.getLocalManifest(deviceId, b.folderId);
        this.refreshFilesState(deviceId, b.folderId, this.peerManifests.get(pairKey(deviceId, b.folderId)) ?? [], local);
      } catch (err) {
        this.logger.warn('[nuvok] failed to seed local file state for', b.localPath, err);
      }
    }
  }

  // ---- retention ----

  /** Each local path once, with the first binding that names it. */
  private distinctFolders(): Array<[string, FolderBinding]> {
    const seen = new Map<string, [string, FolderBinding]>();
    for (const [d, list] of this.folders) for (const b of list) if (b.localPath && !seen.has(b.localPath)) seen.set(b.localPath, [d, b]);
    return [...seen.values()];
  }

  async runAutoDeleteSweep(): Promise<void> {
    if (!this.fs.deleteFile) return;
    const start = this.clock.now();
    for (const [d, b] of this.distinctFolders()) {
      const path = b.localPath!;
      try {
        await this.waitInit(path);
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
    for (const [, b] of this.distinctFolders()) {
      const days = b.trashRetentionDays;
      if (days == null || days <= 0) continue;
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
