// The transfer manager: pulling files from peers and serving their requests.
// A download's life (schedule, request, accept, commit, give up) is one state
// machine over the same maps; the maps live in one context its parts share,
// and this class only builds them and hands each call to its part.
import type { FailedDownload } from '../../core/pullRules';
import type { Manifest } from '../../core/types';
import { canReadChunks, canWriteChunks, type ChunkBody } from '../chunkIo';
import { FolderTrust } from '../folderTrust';
import type { DownloadMeta, Flight, PullCursor } from './downloadState';
import { Announcer } from './announcing';
import { HalfCopies } from './halfCopies';
import { NameClashes } from './nameClashes';
import { Outcomes } from './outcomes';
import { PartialCleanup } from './partCleanup';
import { PeerReset } from './peers';
import { Placement } from './placement';
import { Receiver } from './receiving';
import { Scheduler } from './scheduling';
import { ChunkServer } from './serving';
import { DownloadSlots } from './slots';
import type { TransferContext } from './transferContext';
import type { TransferDeps } from './transferDeps';

export class TransferManager {
  readonly active = new Set<string>();
  readonly offsets = new Map<string, number>();
  readonly meta = new Map<string, DownloadMeta>();
  readonly retries = new Map<string, number>();
  readonly stallDeadlines = new Map<string, number>();
  readonly failedDownloads = new Map<string, FailedDownload>();
  readonly pausedWarned = new Set<string>();
  readonly useTemp: boolean;
  private readonly slots: DownloadSlots;
  private readonly scheduler: Scheduler;
  private readonly names: NameClashes;
  private readonly receiver: Receiver;
  private readonly server: ChunkServer;
  private readonly partials: PartialCleanup;
  private readonly halfCopies: HalfCopies;
  private readonly placement: Placement;
  private readonly outcomes: Outcomes;
  private readonly peers: PeerReset;
  private readonly announcer: Announcer;

  constructor(private ctx: TransferDeps) {
    // Without rename the verified partial file is copied into place, so a
    // half-written target never shows in a listing (and never spreads as a
    // new version of the file).
    const { fs } = ctx;
    this.useTemp = typeof fs.renameFile === 'function' || (canReadChunks(fs) && canWriteChunks(fs) && !!fs.deleteFile);
    const shared: TransferContext = {
      deps: this.ctx,
      useTemp: this.useTemp,
      trust: new FolderTrust((path) => ctx.local.isTrusted(path), ctx.clock),
      active: this.active,
      running: new Map<string, Set<string>>(),
      offsets: this.offsets,
      meta: this.meta,
      retries: this.retries,
      stallDeadlines: this.stallDeadlines,
      failedDownloads: this.failedDownloads,
      pausedWarned: this.pausedWarned,
      flights: new Map<string, Flight>(),
      halfCopied: new Map<string, string | null>(),
      cursors: new Map<string, PullCursor>(),
      writers: new Map<string, string>(),
      writing: new Map<string, string>(),
      discarding: new Map<string, number>(),
      landing: new Map<string, { writes: number; waiting: Set<string> }>(),
      committing: new Set<string>(),
      caseWriters: new Map<string, string>(),
      localPathOf: (...a) => this.slots.localPathOf(...a),
      setRow: (...a) => this.slots.setRow(...a),
      rowStatus: (...a) => this.slots.rowStatus(...a),
      scheduleDownloads: (...a) => this.scheduler.scheduleDownloads(...a),
      nameTaken: (...a) => this.names.nameTaken(...a),
      noteLocalChange: (...a) => this.scheduler.noteLocalChange(...a),
      release: (...a) => this.slots.release(...a),
      notePaused: (...a) => this.slots.notePaused(...a),
      startDownload: (...a) => this.receiver.startDownload(...a),
      armStall: (...a) => this.slots.armStall(...a),
      stopStall: (...a) => this.slots.stopStall(...a),
      expectFolderEchoes: (...a) => this.receiver.expectFolderEchoes(...a),
      markFailed: (...a) => this.slots.markFailed(...a),
      discardPart: (...a) => this.partials.discardPart(...a),
      dropAbandoned: (...a) => this.partials.dropAbandoned(...a),
      dropDeletedHalfCopies: (...a) => this.halfCopies.dropDeletedHalfCopies(...a),
      forgetHalfCopies: (...a) => this.halfCopies.forgetHalfCopies(...a),
      copyIntoPlace: (...a) => this.halfCopies.copyIntoPlace(...a),
      firstSlice: (...a) => this.halfCopies.firstSlice(...a),
      noteHalfCopy: (...a) => this.halfCopies.noteHalfCopy(...a),
      keepUnknownHalfCopy: (...a) => this.halfCopies.keepUnknownHalfCopy(...a),
      halfCopyUntouched: (...a) => this.halfCopies.halfCopyUntouched(...a),
      canPlace: (...a) => this.placement.canPlace(...a),
      commitDownload: (...a) => this.placement.commitDownload(...a),
      keepLocalEdit: (...a) => this.outcomes.keepLocalEdit(...a),
      giveUpForNow: (...a) => this.outcomes.giveUpForNow(...a),
      giveUpChecked: (...a) => this.outcomes.giveUpChecked(...a),
      recordCommitted: (...a) => this.outcomes.recordCommitted(...a),
      keepUnsharedVersion: (...a) => this.outcomes.keepUnsharedVersion(...a),
      noteKept: (...a) => this.outcomes.noteKept(...a),
      onHashMismatch: (...a) => this.outcomes.onHashMismatch(...a),
      abortDownload: (...a) => this.outcomes.abortDownload(...a),
      cleanup: (...a) => this.slots.cleanup(...a),
      dropCursors: (...a) => this.scheduler.dropCursors(...a),
      advance: (...a) => this.announcer.advance(...a),
    };
    this.slots = new DownloadSlots(shared);
    this.scheduler = new Scheduler(shared);
    this.names = new NameClashes(shared);
    this.receiver = new Receiver(shared);
    this.server = new ChunkServer(shared);
    this.partials = new PartialCleanup(shared);
    this.halfCopies = new HalfCopies(shared);
    this.placement = new Placement(shared);
    this.outcomes = new Outcomes(shared);
    this.peers = new PeerReset(shared);
    this.announcer = new Announcer(shared);
  }

  /** Whether any download into the local folder is running. */
  downloadsInto(localPath: string): boolean {
    return this.scheduler.downloadsInto(localPath);
  }

  /** Whether a download from any peer is writing this file (from its start until it is put in place or given up). */
  isDownloadingInto(localPath: string, path: string): boolean {
    return this.scheduler.isDownloadingInto(localPath, path);
  }

  /** Runs a removal of this file with no download starting into it until the removal ends. */
  whileRemoving<T>(localPath: string, path: string, act: () => Promise<T>): Promise<T> {
    return this.partials.whileRemoving(localPath, path, act);
  }

  hasActiveFor(peerId: string, folderId: number, path: string): boolean {
    return this.scheduler.hasActiveFor(peerId, folderId, path);
  }

  /**
   * Start downloads into the free slots, in the order of the peer's manifest.
   * Each manifest pair is walked once: entries found nothing to pull stay
   * behind the cursor until either manifest is replaced (or the local one
   * takes in a file at that path); only the ones worth pulling, running or
   * held back, are looked at again. So a finished file costs a few checks,
   * not a walk over the whole folder.
   */
  scheduleDownloads(peerId: string, folderId: number, peerManifest: Manifest, localManifest: Manifest): void {
    return this.scheduler.scheduleDownloads(peerId, folderId, peerManifest, localManifest);
  }

  /** A local file changed outside a scan: look at that path again for every peer of the folder. */
  noteLocalChange(localPath: string, path: string): void {
    return this.scheduler.noteLocalChange(localPath, path);
  }

  handleChunkRequest(peerId: string, folderId: number, path: string, offset: number, size: number): Promise<void> {
    return this.server.handleChunkRequest(peerId, folderId, path, offset, size);
  }

  /** An answer to one of our requests; `body` is null when the message carried no data. */
  handleChunkData(peerId: string, folderId: number, path: string, offset: number, body: ChunkBody | null, totalSize: number): Promise<void> {
    return this.receiver.handleChunkData(peerId, folderId, path, offset, body, totalSize);
  }

  /** Remove this folder's partial files that no download (running or resumable) claims and that are a day old. */
  sweepPartials(localPath: string): Promise<void> {
    return this.partials.sweepPartials(localPath);
  }

  abortDownload(peerId: string, folderId: number, path: string, tried?: { hash: string; updatedAt: string }): Promise<void> {
    return this.outcomes.abortDownload(peerId, folderId, path, tried);
  }

  finishOnEof(peerId: string, folderId: number, path: string): Promise<void> {
    return this.outcomes.finishOnEof(peerId, folderId, path);
  }

  handleTransferAck(peerId: string, folderId: number, path: string): void {
    return this.server.handleTransferAck(peerId, folderId, path);
  }

  cleanup(key: string): void {
    return this.slots.cleanup(key);
  }

  clearFailedDownloads(peerId?: string): void {
    return this.peers.clearFailedDownloads(peerId);
  }

  clearForPeer(peerId: string): void {
    return this.peers.clearForPeer(peerId);
  }

  purgePeer(peerId: string): void {
    return this.peers.purgePeer(peerId);
  }

  /**
   * After every transfer event: rescan, schedule the next downloads, refresh
   * the rows and announce the folder. Scheduling runs at once (events of the
   * same turn share one pass; a timer hop here cost every finished file a
   * wait before its slot was filled again); rows and the announcement are
   * coalesced over a short quiet period, so a burst of finished files costs
   * one manifest, not one each.
   */
  advance(peerId: string, folderId: number, rescan = true): Promise<void> {
    return this.announcer.advance(peerId, folderId, rescan);
  }
}
