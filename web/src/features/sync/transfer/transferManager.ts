// Pulling files from peers and serving their requests: several downloads per
// peer and folder, each with a window of 64 KiB requests in flight, into
// partial files; strict chunk acceptance, the hash check, putting the verified
// file in place, and retries, stalls and held-back failures. One file because
// a download's life (schedule, request, accept, commit, give up) is one state
// machine over the same maps.
import { DeadlineTimer } from '../../../shared/lib/deadlineTimer';
import { copyFileChunks } from '../core/fileChunks';
import { PART_SUFFIX, isInternalPath, isUnsafeRelativePath } from '../core/internalPaths';
import { manifestById } from '../core/manifestIndex';
import { isHeldBack, shouldPull, type FailedDownload } from '../core/pullRules';
import type { FolderBindings } from '../core/folderBindings';
import type { FolderRows } from '../core/folderRows';
import type { FolderScanner } from '../core/folderScanner';
import type { IndexStore } from '../core/indexStore';
import type { LocalManifests } from '../core/localManifests';
import type { PeerManifests } from '../core/peerManifests';
import type { PlacementResult, SyncFs } from '../core/syncFs';
import { isoAt } from '../core/time';
import { utf8Length } from '../core/utf8Length';
import { copyToTrash, moveToTrash } from '../core/trash';
import { peerSeen, supersededBy } from '../core/versionHistory';
import type { PartialFiles } from './partialFiles';
import { fileAbove, liveFolders, otherCase } from './diskNames';
import { returnedPartHolds, trashReturnedPart } from './returnedPart';
import { swapIntoPlace, type SwapResult } from './swapIntoPlace';
import { bodyBytes, bodyLength, canReadChunks, canWriteChunks, readChunk, writeChunk, type ChunkBody } from './chunkIo';
import { FolderTrust } from './folderTrust';
import type { Clock, FileStatus, Logger, Manifest, ManifestEntry } from '../core/types';
import { CAP_BINARY_CHUNKS, CAP_DELETION_REVIVAL, CHUNK_SIZE, type ChannelMessage } from '../link/messages';

// Chosen by measurement (transfer.bench.ts: a channel of 3.5 ms one way at
// 30 MiB/s, bridge calls of 1-2 ms, four at once). A 64 MiB file with 1, 4,
// 8 and 16 requests in flight: 4.4, 17.6, 29.3 and 29.4 MiB/s; at 10 ms one
// way 8 fall to 17.5 MiB/s while 16 keep 29.0. Small files are bound by the
// time each spends on its way through both pages, the channel and the disk,
// so many run at once: between two real programs, 10,000 files of 4 KiB with
// 32, 64 and 128 at once took 13.5-22.9, 15.5-16.1 and 12.0-14.5 s (a loaded
// machine; two runs each), and 256 beat 128 in each of three pairs of runs
// back to back (8.8 / 10.1, 12.3 / 13.4 and 16.8 / 18.9 s) as the load rose.
/** Downloads running at once per peer and folder. */
export const SLOTS_PER_FOLDER = 256;
/** Requests in flight per download; each is an ordinary request_chunk. */
export const CHUNKS_IN_FLIGHT = 16;
/** Requests in flight per peer and folder over all its downloads, so many large files do not queue hundreds of chunks at the peer. */
export const CHUNKS_PER_FOLDER = 64;
/**
 * Positioned writes of one download under way at once (after its first chunk,
 * which sizes the file). One at a time keeps up in the benchmark's model, but
 * through the page a 64 KiB write takes about 2 ms, near the channel's own
 * pace, and several at once run twice as fast: a few leave room.
 */
export const WRITES_AT_ONCE = 4;
export const STALL_MS = 20_000;
export const HASH_RETRY_DELAY_MS = 2_000;
export const MAX_HASH_ATTEMPTS = 3;
/** Rows and the manifest after transfers wait for this much quiet, at most the second figure. */
export const ANNOUNCE_QUIET_MS = 200;
export const ANNOUNCE_MAX_WAIT_MS = 1_000;
/**
 * While downloads run, announcements are also spaced so that they take no
 * more than this share of the time: a folder of tens of thousands of files
 * costs a tenth of a second or more per manifest. Once the downloads end the
 * quiet period alone counts, so the peer soon hears the folder as it is.
 */
const ANNOUNCE_MAX_SHARE = 0.02;

/** The peer links as transfers use them. */
export interface TransferLinks {
  /** True when the message was handed to the peer's open channel. */
  send(peerId: string, msg: ChannelMessage): boolean;
  sendManifest(peerId: string, folderId: number, manifest: Manifest): boolean;
  isOpen(peerId: string): boolean;
  /** Whether the peer's hello listed the capability. */
  hasCap(peerId: string, cap: string): boolean;
  /** The largest message the peer's channel takes. */
  maxMessageBytes?(peerId: string): number;
}

/** Room kept in a chunk's message for everything but its bytes and its path. */
const CHUNK_ENVELOPE_BYTES = 256;

/**
 * What a transfer works with: the folders' bindings, index and scanner, the
 * local and the peers' manifests, the rows shown to the page and the links.
 */
export interface TransferDeps {
  fs: SyncFs;
  logger: Logger;
  clock: Clock;
  links: TransferLinks;
  bindings: Pick<FolderBindings, 'get' | 'localPathOf' | 'maySend' | 'mayReceive'>;
  store: Pick<IndexStore, 'load' | 'recordDownloadedFile' | 'recordPeerHealth'> & Partial<Pick<IndexStore, 'isHydrated'>>;
  /** Paths are held out of scans while written into place; the change event a commit causes is our own. */
  scanner: Pick<FolderScanner, 'invalidate' | 'holdPath' | 'holdsPath' | 'releasePath' | 'expectEcho'>;
  local: Pick<LocalManifests, 'forBinding' | 'isTrusted' | 'noteCommitted'>;
  peerManifests: Pick<PeerManifests, 'get'>;
  rows: Pick<FolderRows, 'status' | 'setStatus' | 'refresh'>;
  /** The record of partial files written, so leftovers can be found after a restart. */
  partials?: PartialFiles;
  /** Downloads at once per peer and folder; SLOTS_PER_FOLDER unless given. */
  slotsPerFolder?: number;
  /** Requests in flight per download; CHUNKS_IN_FLIGHT unless given. */
  chunksInFlight?: number;
}

export interface DownloadMeta {
  hash: string;
  size: number;
  updatedAt: string;
  revivedAt?: string;
  revivedByEdit?: boolean;
  /** The versions the peer's device had seen at this path before this one. */
  ancestors: string[];
  name: string;
  /** Hash and size of the local file when the pull was decided; null: there was none. */
  baseHash: string | null;
  baseSize: number;
}

const keyOf = (peerId: string, folderId: number, path: string) => `${peerId}:${folderId}:${path}`;

/** The requests and writes of one running download. */
interface Flight {
  /** The version being pulled. */
  hash: string;
  size: number;
  /** Where the next request for new ground begins (bytes); an empty file still travels as one request, at 0. */
  next: number;
  /** Requests asked for and not answered yet, offset -> bytes asked: only these answers are taken. */
  outstanding: Map<number, number>;
  /** What a short answer left of its request, offset -> bytes: asked for again before new ground. */
  gaps: Map<number, number>;
  /** Answers taken and waiting for a write. */
  waiting: Map<number, ChunkBody>;
  writing: number;
  /** Pieces written beyond the run from the start, offset -> end. */
  written: Map<number, number>;
  /** Bytes written from the start without a gap: where a resumed download continues. */
  contiguous: number;
  /** The file is new: its first chunk is written alone, as that write makes and sizes it. */
  firstPending: boolean;
}

/** Requests a flight still has to send. */
function requestsLeft(flight: Flight): number {
  return flight.gaps.size + Math.max(0, Math.ceil((Math.max(flight.size, 1) - flight.next) / CHUNK_SIZE));
}

/** How far scheduling got through one peer manifest against one local manifest. */
interface PullCursor {
  peer: Manifest;
  local: Manifest;
  localPath: string | undefined;
  /** The next entry not looked at yet. */
  next: number;
  /** Entries behind the cursor still worth pulling (waiting for a slot or held back). */
  again: Map<string, ManifestEntry>;
  /** Entries behind the cursor with a download running: looked at again once it ends. */
  parked: Map<string, ManifestEntry>;
}

export class TransferManager {
  readonly active = new Set<string>();
  private readonly running = new Map<string, Set<string>>();
  readonly offsets = new Map<string, number>();
  readonly meta = new Map<string, DownloadMeta>();
  readonly retries = new Map<string, number>();
  readonly stallTimers = new Map<string, DeadlineTimer>();
  readonly failedDownloads = new Map<string, FailedDownload>();
  readonly pausedWarned = new Set<string>();
  /** The requests and writes of each running download. */
  private readonly flights = new Map<string, Flight>();
  private readonly trust: FolderTrust;
  /** Downloads whose copy into place started and has not completed, with the hash their target was left with (null: not known). */
  private readonly halfCopied = new Map<string, string | null>();
  private readonly advancing = new Map<string, { again: boolean; rescan: boolean }>();
  private readonly announcing = new Map<string, { timer: DeadlineTimer; since: number }>();
  /** When the last announcement of each peer and folder ended, and what it took (ms). */
  private readonly announced = new Map<string, { at: number; cost: number }>();
  private readonly cursors = new Map<string, PullCursor>();
  /** Per local file, the one download writing it: two peers' versions must not share a partial file. */
  private readonly writers = new Map<string, string>();
  private readonly writing = new Map<string, string>();
  /** Per local file, the removals of its partial file under way: no download writes a new one until they end. */
  private readonly discarding = new Map<string, number>();
  /**
   * Per local file, chunk writes on their way to the disk, and the peer and
   * folder pairs whose download of it waits for them: a write of a download
   * given up meanwhile would land in the partial file of the next one.
   */
  private readonly landing = new Map<string, { writes: number; waiting: Set<string> }>();
  /** Per local folder, the sub-folders our downloads may have made: their change events were announced as our own. */
  private readonly madeFolders = new Map<string, Set<string>>();
  /** Downloads being put in place: released meanwhile (their channel closed), they are still no abandoned ones. */
  private readonly committing = new Set<string>();
  /** Files being moved out of the way of a peer's folder of the same name, and names kept as folders already told. */
  private readonly clearing = new Set<string>();
  private readonly namesTold = new Set<string>();
  /** Per folder, once looked at: whether its disk takes names differing only in case for one. */
  private readonly foldsCase = new Map<string, boolean>();
  private readonly probing = new Set<string>();
  /** The download writing each target, by its name in lower case. */
  private readonly caseWriters = new Map<string, string>();
  readonly useTemp: boolean;

  constructor(private ctx: TransferDeps) {
    // Without rename the verified partial file is copied into place, so a
    // half-written target never shows in a listing (and never spreads as a
    // new version of the file).
    const { fs } = ctx;
    this.useTemp = typeof fs.renameFile === 'function' || (canReadChunks(fs) && canWriteChunks(fs) && !!fs.deleteFile);
    this.trust = new FolderTrust((path) => ctx.local.isTrusted(path), ctx.clock);
  }

  private localPathOf(peerId: string, folderId: number): string | undefined {
    return this.ctx.bindings.localPathOf(peerId, folderId);
  }

  private setRow(peerId: string, folderId: number, path: string, status: FileStatus, progress?: number): void {
    this.ctx.rows.setStatus(peerId, folderId, path, status, progress);
  }

  private rowStatus(peerId: string, folderId: number, path: string): FileStatus | undefined {
    return this.ctx.rows.status(peerId, folderId, path);
  }

  private activeCount(peerId: string, folderId: number): number {
    return this.running.get(`${peerId}:${folderId}`)?.size ?? 0;
  }

  /** `active` by peer and folder, so scheduling does not walk every download to count or find one. */
  private markRunning(peerId: string, folderId: number, path: string): void {
    const pair = `${peerId}:${folderId}`;
    let paths = this.running.get(pair);
    if (!paths) this.running.set(pair, (paths = new Set()));
    paths.add(path);
    this.active.add(keyOf(peerId, folderId, path));
  }

  /** Whether any download into the local folder is running. */
  downloadsInto(localPath: string): boolean {
    for (const pair of this.running.keys()) {
      const [peerId, folderId] = pair.split(':', 2);
      if (this.localPathOf(peerId, Number(folderId)) === localPath) return true;
    }
    return false;
  }

  /** Whether a download from any peer is writing this file (from its start until it is put in place or given up). */
  isDownloadingInto(localPath: string, path: string): boolean {
    return this.writers.has(`${localPath}\0${path}`);
  }

  hasActiveFor(peerId: string, folderId: number, path: string): boolean {
    return this.active.has(keyOf(peerId, folderId, path));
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
    if (!this.ctx.bindings.mayReceive(peerId, folderId)) return;
    if (this.halfCopied.size > 0) this.dropDeletedHalfCopies(peerId, folderId, peerManifest);
    let free = (this.ctx.slotsPerFolder ?? SLOTS_PER_FOLDER) - this.activeCount(peerId, folderId);
    if (free <= 0) return;
    const localPath = this.localPathOf(peerId, folderId);
    const pair = `${peerId}:${folderId}`;
    let cursor = this.cursors.get(pair);
    if (!cursor || cursor.peer !== peerManifest) this.dropAbandoned(peerId, folderId, peerManifest, localPath);
    if (!cursor || cursor.peer !== peerManifest || cursor.local !== localManifest || cursor.localPath !== localPath) {
      cursor = { peer: peerManifest, local: localManifest, localPath, next: 0, again: new Map(), parked: new Map() };
      this.cursors.set(pair, cursor);
    }
    const local = manifestById(localManifest);
    const now = this.ctx.clock.now();
    const consider = (r: ManifestEntry): void => {
      // A running download is looked at again once it ends, not at every pass while hundreds run.
      if (this.running.get(pair)?.has(r.id)) {
        cursor.again.delete(r.id);
        cursor.parked.set(r.id, r);
        return;
      }
      const key = keyOf(peerId, folderId, r.id);
      const l = local.get(r.id);
      const i = localPath ? this.ctx.store.load(localPath).get(r.id) : undefined;
      if (!shouldPull(r, l, i, undefined, now, this.ctx.links.hasCap(peerId, CAP_DELETION_REVIVAL))) {
        cursor.again.delete(r.id);
        return;
      }
      if (localPath && this.nameTaken(peerId, folderId, localPath, r.id, local, localManifest, peerManifest)) {
        cursor.again.delete(r.id);
        return;
      }
      if (!cursor.again.has(r.id)) cursor.again.set(r.id, r);
      if (isHeldBack(r, this.failedDownloads.get(key), now)) return;
      // Until the folder's state file is read (after lost web storage, while the folder was away) nothing here is known: a file deleted meanwhile would come back.
      if (localPath && this.ctx.store.isHydrated?.(localPath) === false) return;
      const target = `${localPath}\0${r.id}`;
      const writer = this.writers.get(target);
      if ((writer !== undefined && writer !== key) || this.discarding.has(target)) return;
      // Two names differing only in case may be one file on this disk: one download at a time.
      const folded = target.toLowerCase();
      const caseWriter = this.caseWriters.get(folded);
      if (caseWriter !== undefined && caseWriter !== key) return;
      const landing = writer === undefined ? this.landing.get(target) : undefined;
      if (landing) return void landing.waiting.add(pair);
      this.writers.set(target, key);
      this.writing.set(key, target);
      this.caseWriters.set(folded, key);
      const prev = this.meta.get(key);
      // A resumed download only continues the same version; another version starts over.
      if (prev && prev.hash !== r.hash) {
        this.offsets.delete(key);
        this.retries.delete(key);
      }
      this.markRunning(peerId, folderId, r.id);
      cursor.again.delete(r.id);
      cursor.parked.set(r.id, r);
      this.meta.set(key, {
        hash: r.hash,
        size: r.size,
        updatedAt: r.updatedAt,
        revivedAt: r.revivedAt,
        revivedByEdit: r.revivedByEdit === true ? true : undefined,
        ancestors: peerSeen(r),
        name: r.name,
        baseHash: l && !l.deleted ? l.hash : null,
        baseSize: l && !l.deleted ? l.size : 0,
      });
      free--;
      void this.startDownload(peerId, folderId, r.id);
    };
    // Earlier candidates first, so the manifest's order is kept.
    for (const r of cursor.again.values()) {
      if (free <= 0) return;
      consider(r);
    }
    while (free > 0 && cursor.next < peerManifest.length) {
      const r = peerManifest[cursor.next++];
      if (r && typeof r.id === 'string') consider(r);
    }
  }

  /**
   * A peer's file whose name is a folder here is not pulled; a file here in
   * the way of a peer's folder goes to the trash. The folder wins on both sides.
   * On a disk that folds case, a peer's file whose name is a file here in
   * another case is not pulled: the file here stays (a peer renaming it in
   * case only deletes the old name, and then the new one comes).
   */
  private nameTaken(peerId: string, folderId: number, localPath: string, path: string, local: Map<string, ManifestEntry>, localManifest: Manifest, peerManifest: Manifest): boolean {
    if (liveFolders(localManifest).has(path)) {
      this.tellOnce(localPath, path, `[nuvok] ${path}: a peer has a file of this name where this device has a folder; the folder stays`);
      return true;
    }
    const here = otherCase(localManifest, path);
    if (here) {
      const folds = this.foldsCase.get(localPath);
      if (folds === undefined) {
        void this.probeCase(peerId, folderId, localPath, path, here.hash);
        return true;
      }
      if (folds) {
        const theirs = manifestById(peerManifest).get(here.id);
        if (theirs && theirs.deleted !== true) {
          this.tellOnce(localPath, path, `[nuvok] ${path}: this disk cannot hold both ${path} and ${here.id} (their names differ only in case); ${here.id} is kept and ${path} is left on the peer`);
        }
        return true;
      }
    }
    const file = fileAbove(local, path);
    if (file === null) return false;
    void this.trashFileInFolderWay(peerId, folderId, localPath, file);
    return true;
  }

  private tellOnce(localPath: string, path: string, line: string): void {
    const key = `${localPath}\0${path}`;
    if (this.namesTold.has(key)) return;
    this.namesTold.add(key);
    this.ctx.logger.info(line);
  }

  /** Whether the folder's disk folds case: the name in another case reads as the file here. */
  private async probeCase(peerId: string, folderId: number, localPath: string, path: string, hashHere: string): Promise<void> {
    const { fs } = this.ctx;
    if (!fs.hashFile || this.probing.has(localPath)) return;
    this.probing.add(localPath);
    try {
      const h = await fs.hashFile({ folderPath: localPath, relativePath: path });
      this.foldsCase.set(localPath, h !== null && h === hashHere);
    } catch {
      return;
    } finally {
      this.probing.delete(localPath);
    }
    void this.advance(peerId, folderId, false);
  }

  private async trashFileInFolderWay(peerId: string, folderId: number, localPath: string, path: string): Promise<void> {
    const { ctx } = this;
    const key = `${localPath}\0${path}`;
    if (this.clearing.has(key) || this.writers.has(key)) return;
    this.clearing.add(key);
    let moved = false;
    try {
      moved = await moveToTrash(ctx.fs, localPath, path, ctx.logger, ctx.clock.now, true);
    } finally {
      this.clearing.delete(key);
    }
    if (!moved) return;
    ctx.logger.warn(`[nuvok] ${path}: a peer has a folder of this name; this device's file of that name is in the trash and the folder takes its place`);
    void this.advance(peerId, folderId);
  }

  /** A local file changed outside a scan: look at that path again for every peer of the folder. */
  noteLocalChange(localPath: string, path: string): void {
    for (const cursor of this.cursors.values()) {
      if (cursor.localPath !== localPath || cursor.again.has(path)) continue;
      // One not reached yet is simply looked at twice.
      const r = manifestById(cursor.peer).get(path);
      if (r) cursor.again.set(path, r);
    }
  }

  private release(key: string): void {
    const target = this.writing.get(key);
    if (target !== undefined) {
      this.writing.delete(key);
      if (this.writers.get(target) === key) this.writers.delete(target);
      if (this.caseWriters.get(target.toLowerCase()) === key) this.caseWriters.delete(target.toLowerCase());
    }
    if (this.active.delete(key)) {
      const [peerId, folderId] = key.split(':', 2);
      const pair = `${peerId}:${folderId}`;
      const paths = this.running.get(pair);
      const path = key.slice(pair.length + 1);
      paths?.delete(path);
      if (paths?.size === 0) this.running.delete(pair);
      const cursor = this.cursors.get(pair);
      const parked = cursor?.parked.get(path);
      if (parked) {
        cursor!.parked.delete(path);
        cursor!.again.set(path, parked);
      }
    }
    this.flights.delete(key);
    this.stopStall(key);
  }

  /** Warn once per folder while downloads into it wait for it to be healthy again. */
  private notePaused(localPath: string, folderId: number, path: string): void {
    if (this.pausedWarned.has(localPath)) return;
    this.pausedWarned.add(localPath);
    this.ctx.logger.warn('[nuvok] download paused — folder unhealthy', { folderId, path, folderPath: localPath });
  }

  private async startDownload(peerId: string, folderId: number, path: string): Promise<void> {
    const key = keyOf(peerId, folderId, path);
    const { ctx } = this;
    if (!ctx.links.isOpen(peerId) || !ctx.bindings.mayReceive(peerId, folderId)) return this.release(key);
    const localPath = this.localPathOf(peerId, folderId);
    if (localPath) {
      const ok = await this.trust.current(localPath);
      if (!this.active.has(key) || this.flights.has(key)) return;
      if (!ok) {
        this.notePaused(localPath, folderId, path);
        return this.release(key);
      }
      this.pausedWarned.delete(localPath);
    }
    const meta = this.meta.get(key);
    if (!meta) return this.release(key);
    // A download resumes right after what it wrote without a gap.
    const start = Math.min(this.offsets.get(key) ?? 0, meta.size);
    const flight: Flight = { hash: meta.hash, size: meta.size, next: start, outstanding: new Map(), gaps: new Map(), waiting: new Map(), writing: 0, written: new Map(), contiguous: start, firstPending: start === 0 };
    this.flights.set(key, flight);
    if (start >= meta.size && meta.size > 0) {
      // Written in full before it was held up: only the commit is left.
      this.flights.delete(key);
      this.setRow(peerId, folderId, path, 'synced');
      return this.commitDownload(peerId, folderId, path);
    }
    if (meta.size > 0) this.setRow(peerId, folderId, path, 'downloading', Math.round((start / meta.size) * 100));
    this.fillWindow(peerId, folderId, path, flight);
  }

  /** Requests in flight over all running downloads of a peer and folder. */
  private folderRequests(peerId: string, folderId: number): number {
    const prefix = `${peerId}:${folderId}:`;
    let n = 0;
    for (const [k, f] of this.flights) if (k.startsWith(prefix)) n += f.outstanding.size + f.waiting.size + f.writing;
    return n;
  }

  /**
   * Keep the download's window full: each slot is an ordinary request for
   * the next chunk not asked for yet. Chunks taken but not yet written count
   * against the window, so requests follow the disk as well as the channel.
   */
  private fillWindow(peerId: string, folderId: number, path: string, flight: Flight): void {
    const key = keyOf(peerId, folderId, path);
    const inFlight = () => flight.outstanding.size + flight.waiting.size + flight.writing;
    // Every download may keep at least one request going, whatever the others use;
    // the count over all of them is taken only for a download that wants more.
    let budget = requestsLeft(flight) <= 1 && inFlight() === 0 ? 1 : CHUNKS_PER_FOLDER - this.folderRequests(peerId, folderId);
    let sent = false;
    const window = this.ctx.chunksInFlight ?? CHUNKS_IN_FLIGHT;
    while (requestsLeft(flight) > 0 && inFlight() < window && (budget > 0 || inFlight() === 0)) {
      // The rest of a request answered short comes first; it asks for no more than that rest.
      let offset: number;
      let size = CHUNK_SIZE;
      if (flight.gaps.size > 0) {
        offset = Math.min(...flight.gaps.keys());
        size = flight.gaps.get(offset)!;
        flight.gaps.delete(offset);
      } else {
        offset = flight.next;
        flight.next += CHUNK_SIZE;
      }
      flight.outstanding.set(offset, size);
      budget--;
      if (!this.ctx.links.send(peerId, { type: 'request_chunk', folderId, path, offset, size })) return this.release(key);
      sent = true;
    }
    if (sent) this.armStall(peerId, folderId, path);
  }

  /** Each step of a download moves its stall deadline; the clock timer is re-armed only when it fires early. */
  private armStall(peerId: string, folderId: number, path: string): void {
    const key = keyOf(peerId, folderId, path);
    let timer = this.stallTimers.get(key);
    if (!timer) {
      timer = new DeadlineTimer(this.ctx.clock, () => {
        this.stallTimers.delete(key);
        if (!this.active.has(key)) return;
        this.ctx.logger.warn('[nuvok] download stalled — releasing slot to retry', { peerId, folderId, path });
        this.release(key);
        if (this.localPathOf(peerId, folderId)) void this.advance(peerId, folderId);
      });
      this.stallTimers.set(key, timer);
    }
    timer.runIn(STALL_MS);
  }

  private stopStall(key: string): void {
    this.stallTimers.get(key)?.cancel();
    this.stallTimers.delete(key);
  }

  async handleChunkRequest(peerId: string, folderId: number, path: string, offset: number, size: number): Promise<void> {
    const { ctx } = this;
    const localPath = this.localPathOf(peerId, folderId);
    if (!localPath || !canReadChunks(ctx.fs)) return;
    const eof = () => void ctx.links.send(peerId, { type: 'chunk_eof', folderId, path, offset });
    if (typeof path !== 'string' || isUnsafeRelativePath(path) || isInternalPath(path)) return eof();
    if (!ctx.bindings.maySend(peerId, folderId)) {
      ctx.logger.warn('[nuvok] denying chunk request (folder is not send-capable)', { peerId, folderId, path });
      return eof();
    }
    if (!Number.isSafeInteger(offset) || offset < 0) return eof();
    // Chunks are 64 KiB; a larger request is cut down rather than trusted. A channel
    // that takes smaller messages gets a shorter chunk, which the peer takes as
    // such and asks for the rest.
    const binary = this.ctx.links.hasCap(peerId, CAP_BINARY_CHUNKS);
    const limit = this.ctx.links.maxMessageBytes?.(peerId) ?? Infinity;
    const envelope = CHUNK_ENVELOPE_BYTES + utf8Length(JSON.stringify(path));
    const room = Math.max(1, binary ? limit - envelope : Math.floor((limit - envelope) / 4) * 3);
    const want = Math.min(room, Number.isFinite(size) && size >= 1 ? Math.min(CHUNK_SIZE, Math.floor(size)) : CHUNK_SIZE);
    let entry: ManifestEntry | undefined;
    try {
      const found = manifestById(await ctx.local.forBinding(peerId, folderId)).get(path);
      entry = found && !found.deleted ? found : undefined;
    } catch {
      entry = undefined;
    }
    // Only files this folder announces are served.
    if (!entry) return eof();
    let body: ChunkBody | null;
    try {
      // Bytes when the peer takes binary chunks: they go out without Base64 on either side.
      body = await readChunk(ctx.fs, { folderPath: localPath, relativePath: path, offset, size: want }, binary);
    } catch (err) {
      ctx.logger.error('[nuvok] failed reading file chunk', err);
      return eof();
    }
    if (body == null) {
      if (offset === 0 && entry.size === 0) {
        ctx.links.send(peerId, { type: 'chunk_data', folderId, path, offset, base64Data: '', totalSize: 0 });
        return;
      }
      ctx.logger.warn('[nuvok] cannot serve chunk — file missing or unreadable', { folderId, path, folderPath: localPath });
      return eof();
    }
    const totalSize = entry.size;
    const length = bodyLength(body);
    ctx.links.send(peerId, typeof body === 'string' ? { type: 'chunk_data', folderId, path, offset, base64Data: body, totalSize } : { type: 'chunk_data', folderId, path, offset, data: body, totalSize });
    if (totalSize > 0) {
      this.setRow(peerId, folderId, path, 'uploading', Math.min(100, Math.round((Math.min(totalSize, offset + length) / totalSize) * 100)));
    }
  }

  /** An answer to one of our requests; `body` is null when the message carried no data. */
  async handleChunkData(peerId: string, folderId: number, path: string, offset: number, body: ChunkBody | null, totalSize: number): Promise<void> {
    const { ctx } = this;
    const localPath = this.localPathOf(peerId, folderId);
    if (!localPath || !canWriteChunks(ctx.fs)) return;
    const key = keyOf(peerId, folderId, path);
    const meta = this.meta.get(key);
    const flight = this.flights.get(key);
    // Only an answer to one of this download's outstanding requests is taken:
    // late, duplicate or unasked chunks would otherwise be written over good data.
    const asked = flight?.outstanding.get(offset);
    if (!this.active.has(key) || !meta || !flight || asked === undefined) {
      ctx.logger.debug('[nuvok] dropping unexpected chunk', { peerId, folderId, path, offset });
      return;
    }
    flight.outstanding.delete(offset);
    if (typeof path !== 'string' || isUnsafeRelativePath(path) || isInternalPath(path)) return this.release(key);
    const trusted = await this.trust.recent(localPath);
    const current = this.flights.get(key) === flight;
    // Released while the folder was checked (a stall, a lost channel): a chunk
    // asked for still counts for the resume, unless the download was given up
    // or started again meanwhile.
    if (!current && (this.flights.has(key) || this.meta.get(key)?.hash !== flight.hash)) return;
    if (!trusted) {
      if (!current) return;
      this.notePaused(localPath, folderId, path);
      return this.release(key);
    }
    // A peer may answer with fewer bytes than asked (it serves at its own size, or
    // reads a file still being written): they are written, and the rest is asked
    // for again. More than asked, or past the end of the file, is refused.
    const length = body == null ? -1 : bodyLength(body);
    const expected = Math.min(asked, flight.size - offset);
    const valid = body != null && totalSize === flight.size && length <= expected && (length > 0 || expected === 0);
    if (!current) {
      if (valid && ctx.bindings.mayReceive(peerId, folderId)) {
        flight.waiting.set(offset, body);
        this.pumpWrites(peerId, folderId, path, localPath, flight);
      }
      return;
    }
    if (!ctx.bindings.mayReceive(peerId, folderId)) return this.abortDownload(peerId, folderId, path);
    if (body == null) return this.abortDownload(peerId, folderId, path);
    if (!valid) {
      ctx.logger.warn('[nuvok] chunk does not match the announced file — abandoning download', { folderId, path, offset, totalSize, length });
      // The peer's file changed since this download began: what is held back is
      // the version tried, so a newer announcement is pulled at once.
      return this.abortDownload(peerId, folderId, path, meta);
    }
    if (length < expected) flight.gaps.set(offset + length, expected - length);
    flight.waiting.set(offset, body);
    this.armStall(peerId, folderId, path);
    this.pumpWrites(peerId, folderId, path, localPath, flight);
  }

  /** Start the writes a download may have under way: its first chunk alone, then a few at once, lowest offset first. */
  private pumpWrites(peerId: string, folderId: number, path: string, localPath: string, flight: Flight): void {
    while (flight.writing < WRITES_AT_ONCE && flight.waiting.size > 0) {
      let offset: number;
      if (flight.firstPending) {
        if (flight.writing > 0 || !flight.waiting.has(0)) return;
        offset = 0;
      } else {
        offset = Math.min(...flight.waiting.keys());
      }
      const body = flight.waiting.get(offset)!;
      flight.waiting.delete(offset);
      flight.writing++;
      this.writeOne(peerId, folderId, path, localPath, flight, offset, body).catch((err) => this.ctx.logger.warn('[nuvok] transfer follow-up failed', err));
    }
  }

  private async writeOne(peerId: string, folderId: number, path: string, localPath: string, flight: Flight, offset: number, body: ChunkBody): Promise<void> {
    const { ctx } = this;
    const key = keyOf(peerId, folderId, path);
    const length = bodyLength(body);
    if (flight.firstPending && offset === 0 && length === flight.size && this.canPlace(key)) {
      // The whole file in one chunk: the host writes, checks and puts it in place in one call.
      flight.writing--;
      this.flights.delete(key);
      this.stopStall(key);
      this.setRow(peerId, folderId, path, 'synced');
      return this.commitDownload(peerId, folderId, path, bodyBytes(body));
    }
    const target = this.useTemp ? path + PART_SUFFIX : path;
    const file = `${localPath}\0${path}`;
    const writer = this.writers.get(file);
    // A chunk of a download released meanwhile goes to the disk only while no other download has the file.
    if (this.flights.get(key) !== flight && writer !== undefined && writer !== key) return void flight.writing--;
    if (this.useTemp) ctx.partials?.note(localPath, path);
    if (flight.firstPending) this.expectFolderEchoes(localPath, path);
    let landing = this.landing.get(file);
    if (!landing) this.landing.set(file, (landing = { writes: 0, waiting: new Set() }));
    landing.writes++;
    let ok = false;
    let failure: unknown;
    try {
      ok = (await writeChunk(ctx.fs, { folderPath: localPath, relativePath: target, offset, totalSize: flight.size }, body)) === true;
      if (!ok) failure = new Error('write failed');
    } catch (err) {
      failure = err;
    }
    flight.writing--;
    // Given up while the chunk was on its way to the disk: the write may have made the partial file again.
    // Its removal begins before the file is free for another download.
    const discarded = this.flights.get(key) !== flight && !this.meta.get(key) && this.useTemp ? this.discardPart(localPath, target) : undefined;
    if (--landing.writes === 0) {
      this.landing.delete(file);
      const { waiting } = landing;
      if (waiting.size > 0) {
        void Promise.resolve(discarded).then(() => {
          for (const pair of waiting) {
            const [p, f] = pair.split(':', 2);
            void this.advance(p, Number(f));
          }
        });
      }
    }
    if (this.flights.get(key) !== flight) {
      const meta = this.meta.get(key);
      if (!meta) return discarded;
      // Released (a stall, a lost channel) and not started again: what was written still counts for the resume.
      if (ok && !this.flights.has(key) && meta.hash === flight.hash) {
        this.noteWritten(key, flight, offset, length);
        this.pumpWrites(peerId, folderId, path, localPath, flight);
      }
      return;
    }
    if (!ok) {
      // A folder gone (a drive unplugged) between two trust checks: the download waits for it like any paused one.
      const trusted = await this.trust.current(localPath);
      if (this.flights.get(key) !== flight) return;
      if (!trusted) {
        this.notePaused(localPath, folderId, path);
        return this.release(key);
      }
      ctx.logger.error('[nuvok] failed writing file chunk', failure);
      const meta = this.meta.get(key);
      if (meta) this.markFailed(key, meta);
      this.setRow(peerId, folderId, path, 'conflict');
      this.cleanup(key);
      // A later attempt starts from the beginning: what was written is of no use.
      if (this.useTemp) await this.discardPart(localPath, target);
      return void this.advance(peerId, folderId);
    }
    this.noteWritten(key, flight, offset, length);
    if (flight.contiguous >= flight.size) {
      this.flights.delete(key);
      this.stopStall(key);
      this.setRow(peerId, folderId, path, 'synced');
      return this.commitDownload(peerId, folderId, path);
    }
    let done = flight.contiguous;
    for (const [from, to] of flight.written) done += to - from;
    this.setRow(peerId, folderId, path, 'downloading', Math.min(100, Math.round((done / flight.size) * 100)));
    this.pumpWrites(peerId, folderId, path, localPath, flight);
    this.fillWindow(peerId, folderId, path, flight);
  }

  private noteWritten(key: string, flight: Flight, offset: number, length: number): void {
    if (offset === 0) flight.firstPending = false;
    flight.written.set(offset, offset + length);
    for (let end = flight.written.get(flight.contiguous); end !== undefined; end = flight.written.get(flight.contiguous)) {
      flight.written.delete(flight.contiguous);
      flight.contiguous = end;
    }
    this.offsets.set(key, Math.min(flight.size, flight.contiguous));
  }

  /**
   * The first write of a file makes its missing parent folders; the change
   * event of each is our own, not a reason to list the whole folder again.
   */
  private expectFolderEchoes(localPath: string, path: string): void {
    const parts = path.split('/');
    if (parts.length < 2) return;
    let made = this.madeFolders.get(localPath);
    if (!made) this.madeFolders.set(localPath, (made = new Set()));
    for (let i = 1; i < parts.length; i++) {
      const dir = parts.slice(0, i).join('/');
      if (made.has(dir)) continue;
      made.add(dir);
      this.ctx.scanner.expectEcho(localPath, dir);
    }
  }

  private markFailed(key: string, m: { hash: string; updatedAt: string }): void {
    this.failedDownloads.set(key, { hash: m.hash, updatedAt: m.updatedAt, failedAt: this.ctx.clock.now() });
  }

  private async discardPart(localPath: string, partPath: string): Promise<void> {
    if (!this.ctx.fs.deleteFile) return;
    const target = `${localPath}\0${partPath.slice(0, -PART_SUFFIX.length)}`;
    this.discarding.set(target, (this.discarding.get(target) ?? 0) + 1);
    try {
      if ((await this.ctx.fs.deleteFile({ folderPath: localPath, relativePath: partPath })) === true) {
        this.ctx.partials?.done(localPath, partPath.slice(0, -PART_SUFFIX.length));
      }
    } catch {
      /* ignored: found again by the sweep */
    } finally {
      const n = this.discarding.get(target)! - 1;
      if (n > 0) this.discarding.set(target, n);
      else this.discarding.delete(target);
    }
  }

  /** Remove this folder's partial files that no download (running or resumable) claims and that are a day old. */
  sweepPartials(localPath: string): Promise<void> {
    const claimed = new Set<string>();
    for (const key of [...this.active, ...this.meta.keys()]) {
      const [peerId, folderId] = key.split(':', 2);
      if (this.localPathOf(peerId, Number(folderId)) === localPath) claimed.add(key.slice(peerId.length + folderId.length + 2));
    }
    return this.ctx.partials?.sweep(this.ctx.fs, localPath, (p) => claimed.has(p)) ?? Promise.resolve();
  }

  /**
   * Downloads that could resume (their slot freed when a channel dropped)
   * but whose file the peer no longer offers are given up: their partial
   * files go.
   */
  private dropAbandoned(peerId: string, folderId: number, peerManifest: Manifest, localPath: string | undefined): void {
    const prefix = `${peerId}:${folderId}:`;
    let peerById: Map<string, ManifestEntry> | undefined;
    for (const key of [...this.meta.keys()]) {
      if (!key.startsWith(prefix) || this.active.has(key) || this.committing.has(key)) continue;
      peerById ??= manifestById(peerManifest);
      const path = key.slice(prefix.length);
      const r = peerById.get(path);
      if (r && r.deleted !== true) continue;
      this.cleanup(key);
      if (localPath && this.useTemp && !this.partInUse(localPath, path, key)) void this.discardPart(localPath, path + PART_SUFFIX);
    }
  }

  /** Whether another download (of another peer's version, or one being put in place) has the file's partial file now. */
  private partInUse(localPath: string, path: string, key: string): boolean {
    const owner = this.writers.get(`${localPath}\0${path}`);
    if (owner !== undefined && owner !== key) return true;
    for (const k of this.committing) {
      if (k === key) continue;
      const [peerId, folderId] = k.split(':', 2);
      if (k.slice(peerId.length + folderId.length + 2) === path && this.localPathOf(peerId, Number(folderId)) === localPath) return true;
    }
    return false;
  }

  /**
   * A target left half-copied is no version of the file. Once the peer has
   * deleted the file it will not be downloaded again, so remove it here.
   */
  private dropDeletedHalfCopies(peerId: string, folderId: number, peerManifest: Manifest): void {
    const localPath = this.localPathOf(peerId, folderId);
    if (!localPath || !this.ctx.fs.deleteFile) return;
    const prefix = `${peerId}:${folderId}:`;
    const peerById = manifestById(peerManifest);
    for (const [key, left] of [...this.halfCopied]) {
      if (!key.startsWith(prefix) || this.active.has(key)) continue;
      const r = peerById.get(key.slice(prefix.length));
      if (!r || r.deleted !== true) continue;
      this.halfCopied.delete(key);
      void (async () => {
        try {
          // A user's file written over the half copy since is not ours to remove;
          // when what the copy left is not known, the file goes to the trash, not away.
          const known = left != null && !!this.ctx.fs.hashFile;
          if (known && !(await this.halfCopyUntouched(localPath, r.id, left))) {
            this.forgetHalfCopies(localPath, r.id);
            this.ctx.scanner.releasePath(localPath, r.id);
            return;
          }
          const removed = known
            ? (await this.ctx.fs.deleteFile!({ folderPath: localPath, relativePath: r.id })) === true
            : await moveToTrash(this.ctx.fs, localPath, r.id, this.ctx.logger, this.ctx.clock.now, true);
          if (removed) {
            await this.discardPart(localPath, r.id + PART_SUFFIX);
            this.ctx.scanner.releasePath(localPath, r.id);
            return;
          }
        } catch {
          /* tried again with the next manifest */
        }
        this.halfCopied.set(key, left);
      })();
    }
  }

  /**
   * The file is a whole version again: what any download (from any peer) left
   * half-copied there is gone, and the next pull must look at the file as it is.
   */
  private forgetHalfCopies(localPath: string, path: string): void {
    for (const k of [...this.halfCopied.keys()]) {
      const [peerId, folderId] = k.split(':', 2);
      if (k.slice(peerId.length + folderId.length + 2) === path && this.localPathOf(peerId, Number(folderId)) === localPath) this.halfCopied.delete(k);
    }
  }

  /** Copy a verified partial file over its target, then remove it (hosts without rename). */
  private async copyIntoPlace(localPath: string, partPath: string, path: string, size: number, copy: { touched: boolean }): Promise<boolean> {
    const { fs } = this.ctx;
    if (size === 0) {
      if ((await fs.writeFileChunk!({ folderPath: localPath, relativePath: path, offset: 0, base64Data: '', totalSize: 0 })) !== true) return false;
      copy.touched = true;
    }
    if (!(await copyFileChunks(fs, localPath, partPath, path, size, () => void (copy.touched = true)))) return false;
    await this.discardPart(localPath, partPath);
    return true;
  }

  private async hashOrNull(localPath: string, path: string): Promise<string | null> {
    try {
      return (await this.ctx.fs.hashFile?.({ folderPath: localPath, relativePath: path })) ?? null;
    } catch {
      return null;
    }
  }

  /**
   * Remember what a copy that stopped left at its target. One that left no
   * file there touched nothing: the next attempt looks at the path as any
   * pull does, so a file a user makes there meanwhile is not taken for it.
   */
  private async noteHalfCopy(key: string, localPath: string, path: string, touched: boolean, base: string | null): Promise<void> {
    const left = await this.hashOrNull(localPath, path);
    if (!touched && left !== null) {
      // No write of the copy was taken: the version the pull began from is
      // still there (no half copy at all), or a file written since (a user's,
      // or what a refused write may have left) that is not known to be ours.
      if (left === base) {
        this.halfCopied.delete(key);
        this.ctx.scanner.releasePath(localPath, path);
      } else this.halfCopied.set(key, null);
      return;
    }
    let absent = false;
    if (left === null) {
      try {
        absent = (await this.ctx.fs.readFileChunk?.({ folderPath: localPath, relativePath: path, offset: 0, size: 1 })) === null;
      } catch {
        absent = false;
      }
    }
    if (!absent) return void this.halfCopied.set(key, left);
    this.halfCopied.delete(key);
    this.ctx.scanner.releasePath(localPath, path);
  }

  /**
   * What an earlier copy left at the target is not known: the file there now
   * may be that half copy, or one a user wrote since that nothing else holds.
   * Before it is overwritten it goes to the folder's trash (when the folder
   * keeps one); false when it could not.
   */
  private async keepUnknownHalfCopy(peerId: string, folderId: number, localPath: string, path: string): Promise<boolean> {
    const { ctx } = this;
    if (ctx.bindings.get(peerId, folderId)?.trashRetentionDays == null) return true;
    try {
      if ((await ctx.fs.readFileChunk?.({ folderPath: localPath, relativePath: path, offset: 0, size: 1 })) === null) return true;
    } catch {
      return false;
    }
    return moveToTrash(ctx.fs, localPath, path, ctx.logger, ctx.clock.now, true);
  }

  /** Whether a target left half-copied still holds what the copy left (when that is not known: yes). */
  private async halfCopyUntouched(localPath: string, path: string, left: string | null | undefined): Promise<boolean> {
    if (left == null || !this.ctx.fs.hashFile) return true;
    return (await this.hashOrNull(localPath, path)) === left;
  }

  /** Whether the local file is still what it was when the pull was decided. */
  private async targetUnchanged(localPath: string, path: string, meta: DownloadMeta): Promise<boolean> {
    const { fs } = this.ctx;
    try {
      if (fs.hashFile) {
        const now = (await fs.hashFile({ folderPath: localPath, relativePath: path })) ?? null;
        // No hash where no file was: some hosts answer so for a hash they could not take, so a read must agree.
        if (now !== null || meta.baseHash !== null || !fs.readFileChunk) return now === meta.baseHash;
      }
      if (meta.baseHash === null && fs.readFileChunk) {
        return (await fs.readFileChunk({ folderPath: localPath, relativePath: path, offset: 0, size: 1 })) == null;
      }
    } catch {
      // Cannot tell: a file there may be a new local edit nothing holds yet, so it stays for now.
      return false;
    }
    return true;
  }

  /** Whether the host can put this download in place in one call (never over a target a copy left half-done). */
  private canPlace(key: string): boolean {
    return !!this.ctx.fs.placeFile && !!this.ctx.fs.renameFile && !!this.meta.get(key)?.hash && !this.halfCopied.has(key);
  }

  /** `whole`: the file's content, not written yet (a file of one chunk). */
  private async commitDownload(peerId: string, folderId: number, path: string, whole?: Uint8Array): Promise<void> {
    const key = keyOf(peerId, folderId, path);
    this.committing.add(key);
    try {
      await this.commitDownloadNow(peerId, folderId, path, whole);
    } finally {
      this.committing.delete(key);
    }
  }

  private async commitDownloadNow(peerId: string, folderId: number, path: string, whole?: Uint8Array): Promise<void> {
    const { ctx } = this;
    const key = keyOf(peerId, folderId, path);
    const localPath = this.localPathOf(peerId, folderId);
    const meta = this.meta.get(key);
    const partPath = this.useTemp ? path + PART_SUFFIX : path;
    if (!localPath || !meta) {
      this.cleanup(key);
      if (localPath && this.useTemp && !whole) await this.discardPart(localPath, partPath);
      return;
    }
    if (this.canPlace(key)) return this.placeDownload(peerId, folderId, path, localPath, meta, whole);
    // The reads are asked for at once: each is a round trip through the host.
    const half = this.halfCopied.has(key);
    const unchanged = !this.useTemp ? Promise.resolve(true) : half ? this.halfCopyUntouched(localPath, path, this.halfCopied.get(key)) : this.targetUnchanged(localPath, path, meta);
    const trusted = this.trust.current(localPath);
    if (meta.hash && ctx.fs.hashFile) {
      let computed: string | null = null;
      try {
        computed = await ctx.fs.hashFile({ folderPath: localPath, relativePath: partPath });
      } catch {
        computed = null;
      }
      // A hash that cannot be taken proves nothing: it counts as a failed attempt.
      if (computed !== meta.hash) {
        await Promise.all([unchanged, trusted]);
        return this.onHashMismatch(peerId, folderId, path, computed ?? 'no hash', meta);
      }
    }
    if (!(await trusted)) {
      // Nothing goes into a folder that lost its trust; the written file waits, and is checked again, for the next attempt.
      await unchanged;
      this.notePaused(localPath, folderId, path);
      return this.release(key);
    }
    if (this.useTemp && this.canSwap(key)) return this.swapDownload(peerId, folderId, path, localPath, meta, await unchanged);
    if (this.useTemp) {
      // A target left half-copied by an earlier attempt is ours to overwrite, unless a user wrote it since.
      let same = await unchanged;
      let kept = true;
      if (same && !half) {
        kept = await this.keepUnsharedVersion(peerId, folderId, localPath, path, meta);
        // Looked at again just before the file is put in place: a user's write during the steps above is not replaced.
        if (kept) same = await this.targetUnchanged(localPath, path, meta);
      } else if (same && this.halfCopied.get(key) === null) {
        kept = await this.keepUnknownHalfCopy(peerId, folderId, localPath, path);
      }
      if (!same) {
        if (half) {
          this.forgetHalfCopies(localPath, path);
          ctx.scanner.releasePath(localPath, path);
        }
        return this.keepLocalEdit(peerId, folderId, path, localPath, meta, true);
      }
      if (!kept) return this.giveUpForNow(peerId, folderId, localPath, key, meta, partPath);
      const renaming = !!ctx.fs.renameFile;
      ctx.scanner.expectEcho(localPath, path);
      if (!renaming) {
        ctx.scanner.holdPath(localPath, path);
        this.halfCopied.set(key, null);
      }
      let placed = false;
      const copy = { touched: false };
      try {
        placed = renaming
          ? (await ctx.fs.renameFile!({ folderPath: localPath, fromRelativePath: partPath, toRelativePath: path })) === true
          : await this.copyIntoPlace(localPath, partPath, path, meta.size, copy);
        if (!placed) throw new Error('rename failed');
        // A copied partial file is on record until it is really removed.
        if (renaming) ctx.partials?.done(localPath, path);
      } catch (err) {
        ctx.logger.error('[nuvok] atomic commit (rename) failed', err);
        this.markFailed(key, meta);
        this.setRow(peerId, folderId, path, 'conflict');
        this.cleanup(key);
        await this.discardPart(localPath, partPath);
        // A copy that stopped half-way stays held: its target is not a version of the file.
        if (!renaming) await this.noteHalfCopy(key, localPath, path, copy.touched, meta.baseHash);
        return void this.advance(peerId, folderId);
      }
    }
    this.recordCommitted(peerId, folderId, path, localPath, meta);
  }

  /** Whether a download replaces an existing version by moving it aside first (hosts that rename but cannot place in one call). */
  private canSwap(key: string): boolean {
    return !!this.ctx.fs.renameFile && !!this.ctx.fs.hashFile && !!this.meta.get(key)?.baseHash && !this.halfCopied.has(key);
  }

  /** Put a checked partial file in place of the version the pull was decided on, taking back a user's write made meanwhile. */
  private async swapDownload(peerId: string, folderId: number, path: string, localPath: string, meta: DownloadMeta, same: boolean): Promise<void> {
    const { ctx } = this;
    const key = keyOf(peerId, folderId, path);
    if (!same) return this.keepLocalEdit(peerId, folderId, path, localPath, meta, true);
    const base = meta.baseHash!;
    const keepBase = ctx.bindings.get(peerId, folderId)?.trashRetentionDays != null && base !== meta.hash && (!meta.ancestors.includes(base) || this.staleCopy(localPath, path, base));
    ctx.scanner.expectEcho(localPath, path);
    const heldAlready = ctx.scanner.holdsPath(localPath, path);
    if (!heldAlready) ctx.scanner.holdPath(localPath, path);
    let result: SwapResult;
    try {
      result = await swapIntoPlace(ctx.fs, { folderPath: localPath, partPath: path + PART_SUFFIX, path, base, hash: meta.hash, keepBase }, ctx.logger, ctx.clock.now);
    } finally {
      if (!heldAlready) ctx.scanner.releasePath(localPath, path);
    }
    if (result === 'untouched') return this.keepLocalEdit(peerId, folderId, path, localPath, meta, true);
    if (result === 'failed') {
      ctx.logger.error('[nuvok] atomic commit (rename) failed', path);
      this.setRow(peerId, folderId, path, 'conflict');
      return this.giveUpForNow(peerId, folderId, localPath, key, meta, path + PART_SUFFIX);
    }
    ctx.partials?.done(localPath, path);
    if (result === 'changed') return this.keepLocalEdit(peerId, folderId, path, localPath, meta, true);
    this.recordCommitted(peerId, folderId, path, localPath, meta);
  }

  /** The local file changed since the pull was decided: it stays, and the download is held back like a failed one until the next scan. */
  private async keepLocalEdit(peerId: string, folderId: number, path: string, localPath: string, meta: DownloadMeta, partWritten: boolean): Promise<void> {
    this.ctx.logger.info(`[nuvok] ${path} changed locally during download — keeping the local edit`);
    if (partWritten) await this.discardReturnedPart(localPath, path, meta.hash);
    this.markFailed(keyOf(peerId, folderId, path), meta);
    this.cleanup(keyOf(peerId, folderId, path));
    return void this.advance(peerId, folderId);
  }

  /** Only a partial file that holds the download is deleted; a user's save swapped into it goes to the trash. */
  private async discardReturnedPart(localPath: string, path: string, download: string): Promise<void> {
    const { fs, logger, clock } = this.ctx;
    if ((await returnedPartHolds(fs, localPath, path, download)) === 'delete') return this.discardPart(localPath, path + PART_SUFFIX);
    if (await trashReturnedPart(fs, localPath, path, logger, clock.now)) this.ctx.partials?.done(localPath, path);
  }

  private async giveUpForNow(peerId: string, folderId: number, localPath: string, key: string, meta: DownloadMeta, partPath: string | null): Promise<void> {
    this.markFailed(key, meta);
    this.cleanup(key);
    if (partPath !== null) await this.discardPart(localPath, partPath);
    return void this.advance(peerId, folderId);
  }

  /**
   * Put in place by the host in one call: the bytes of a file of one chunk
   * (or its partial file as written), checked against the version's hash,
   * over a target that still holds what the pull was decided on.
   */
  private async placeDownload(peerId: string, folderId: number, path: string, localPath: string, meta: DownloadMeta, whole?: Uint8Array): Promise<void> {
    const { ctx } = this;
    const key = keyOf(peerId, folderId, path);
    const partPath = path + PART_SUFFIX;
    if (!(await this.trust.current(localPath))) {
      // Nothing goes into a folder that lost its trust; a written partial file waits for the next attempt.
      this.notePaused(localPath, folderId, path);
      return this.release(key);
    }
    if (!(await this.keepUnsharedVersion(peerId, folderId, localPath, path, meta))) {
      return this.giveUpForNow(peerId, folderId, localPath, key, meta, whole ? null : partPath);
    }
    if (whole) {
      ctx.partials?.note(localPath, path, true);
      this.expectFolderEchoes(localPath, path);
    }
    ctx.scanner.expectEcho(localPath, path);
    let result: PlacementResult | null = null;
    let failure: unknown = new Error('no answer');
    try {
      result = await ctx.fs.placeFile!({ folderPath: localPath, relativePath: path, partPath, hash: meta.hash, expected: meta.baseHash, data: whole });
    } catch (err) {
      failure = err;
    }
    if (result && typeof result === 'object') {
      if (result.placed) {
        ctx.partials?.done(localPath, path);
        return this.recordCommitted(peerId, folderId, path, localPath, meta);
      }
      if (result.reason === 'hash') return this.onHashMismatch(peerId, folderId, path, result.computed, meta);
      return this.keepLocalEdit(peerId, folderId, path, localPath, meta, true);
    }
    // A folder gone (a drive unplugged) since the check: the download waits for it like any paused one.
    if (!(await this.trust.current(localPath))) {
      this.notePaused(localPath, folderId, path);
      return this.release(key);
    }
    ctx.logger.error('[nuvok] could not put the downloaded file in place', failure);
    this.setRow(peerId, folderId, path, 'conflict');
    return this.giveUpForNow(peerId, folderId, localPath, key, meta, partPath);
  }

  /** The file is in place: the index, the local manifest and the peer hear of it. */
  private recordCommitted(peerId: string, folderId: number, path: string, localPath: string, meta: DownloadMeta): void {
    const { ctx } = this;
    const key = keyOf(peerId, folderId, path);
    let recorded = false;
    try {
      const entry: ManifestEntry = { id: path, name: meta.name, size: meta.size, hash: meta.hash, updatedAt: meta.updatedAt, deleted: false };
      if (meta.revivedAt) entry.revivedAt = meta.revivedAt;
      if (meta.revivedAt && meta.revivedByEdit) entry.revivedByEdit = true;
      if (meta.ancestors.length > 0) entry.seen = meta.ancestors;
      ctx.store.recordDownloadedFile(localPath, entry);
      ctx.local.noteCommitted(localPath, entry);
      recorded = true;
      this.noteLocalChange(localPath, path);
    } catch {
      /* the file is in place; the next scan records it */
    }
    ctx.scanner.releasePath(localPath, path);
    this.forgetHalfCopies(localPath, path);
    this.cleanup(key);
    this.failedDownloads.delete(key);
    ctx.links.send(peerId, { type: 'transfer_ack', folderId, path });
    try {
      ctx.store.recordPeerHealth(localPath, peerId, { lastTransferAt: isoAt(ctx.clock.now()) });
    } catch {
      /* ignored */
    }
    void this.advance(peerId, folderId, !recorded);
  }

  /**
   * The later version wins and no conflict copy is made; but a local version
   * the incoming one was not made from (a concurrent edit, or a peer that
   * says nothing of what it saw) may exist nowhere else, so before it is
   * replaced it is copied into the folder's trash (when the folder keeps
   * one). False when that copy could not be made: the local version then
   * stays for now.
   */
  /** An old copy found again where the index holds a version that superseded it: the peers may no longer hold it. */
  private staleCopy(localPath: string, path: string, hash: string): boolean {
    return supersededBy(this.ctx.store.load(localPath).get(path), hash);
  }

  private async keepUnsharedVersion(peerId: string, folderId: number, localPath: string, path: string, meta: DownloadMeta): Promise<boolean> {
    const { ctx } = this;
    const local = meta.baseHash;
    if (local === null || local === meta.hash || ctx.bindings.get(peerId, folderId)?.trashRetentionDays == null) return true;
    if (meta.ancestors.includes(local) && !this.staleCopy(localPath, path, local)) return true;
    try {
      if (await copyToTrash(ctx.fs, localPath, path, meta.baseSize, ctx.clock.now)) {
        ctx.logger.info(`[nuvok] ${path}: the local version no peer holds is replaced by a newer one and kept in the trash`);
        return true;
      }
    } catch (err) {
      ctx.logger.warn(`[nuvok] ${path}: could not keep the local version in the trash`, err);
      return false;
    }
    ctx.logger.warn(`[nuvok] ${path}: could not keep the local version in the trash`);
    return false;
  }

  private async onHashMismatch(peerId: string, folderId: number, path: string, computed: string, meta: DownloadMeta): Promise<void> {
    const { ctx } = this;
    const key = keyOf(peerId, folderId, path);
    const localPath = this.localPathOf(peerId, folderId)!;
    const count = (this.retries.get(key) ?? 0) + 1;
    this.retries.set(key, count);
    ctx.logger.warn(`[nuvok] hash mismatch for ${path} (try ${count}) — ${computed} != ${meta.hash}`);
    if (this.useTemp) await this.discardPart(localPath, path + PART_SUFFIX);
    this.offsets.delete(key);
    if (count >= MAX_HASH_ATTEMPTS) {
      this.markFailed(key, meta);
      this.setRow(peerId, folderId, path, 'conflict');
      this.cleanup(key);
      return void this.advance(peerId, folderId);
    }
    ctx.clock.setTimeout(() => {
      if (!ctx.links.isOpen(peerId) || !this.active.has(key)) return this.cleanup(key);
      const current = ctx.peerManifests.get(peerId, folderId).find((e) => e.id === path && !e.deleted);
      if (!current) {
        this.setRow(peerId, folderId, path, 'conflict');
        this.cleanup(key);
        return void this.advance(peerId, folderId);
      }
      this.meta.set(key, { hash: current.hash, size: current.size, updatedAt: current.updatedAt, revivedAt: current.revivedAt, revivedByEdit: current.revivedByEdit === true ? true : undefined, ancestors: peerSeen(current), name: current.name, baseHash: meta.baseHash, baseSize: meta.baseSize });
      void this.startDownload(peerId, folderId, path);
    }, HASH_RETRY_DELAY_MS);
  }

  async abortDownload(peerId: string, folderId: number, path: string, tried?: { hash: string; updatedAt: string }): Promise<void> {
    const key = keyOf(peerId, folderId, path);
    const failed = tried ?? this.ctx.peerManifests.get(peerId, folderId).find((e) => e.id === path);
    if (failed) this.markFailed(key, failed);
    const localPath = this.localPathOf(peerId, folderId);
    this.cleanup(key);
    if (localPath && this.useTemp) await this.discardPart(localPath, path + PART_SUFFIX);
    const status = this.rowStatus(peerId, folderId, path);
    if (status === 'downloading' || status === 'synced') this.setRow(peerId, folderId, path, 'pending');
    if (localPath) void this.advance(peerId, folderId);
  }

  finishOnEof(peerId: string, folderId: number, path: string): Promise<void> {
    // Only a download we are running can be ended by the peer, and only while
    // it still waits for chunks: one whose chunks are all in is being checked
    // and put in place (an end of file then answers a request the channel
    // repeated), and its partial file must not go from under the commit.
    const key = keyOf(peerId, folderId, path);
    if (!this.active.has(key) || !this.flights.has(key)) return Promise.resolve();
    return this.abortDownload(peerId, folderId, path);
  }

  handleTransferAck(peerId: string, folderId: number, path: string): void {
    if (this.rowStatus(peerId, folderId, path) === 'uploading') this.setRow(peerId, folderId, path, 'synced');
  }

  cleanup(key: string): void {
    this.release(key);
    this.offsets.delete(key);
    this.meta.delete(key);
    this.retries.delete(key);
  }

  clearFailedDownloads(peerId?: string): void {
    if (peerId === undefined) return this.failedDownloads.clear();
    for (const k of [...this.failedDownloads.keys()]) if (k.startsWith(peerId + ':')) this.failedDownloads.delete(k);
  }

  private dropCursors(peerId: string): void {
    for (const k of [...this.cursors.keys()]) if (k.startsWith(peerId + ':')) this.cursors.delete(k);
  }

  clearForPeer(peerId: string): void {
    this.dropCursors(peerId);
    for (const k of [...this.active]) if (k.startsWith(peerId + ':')) this.release(k);
    this.clearFailedDownloads(peerId);
  }

  purgePeer(peerId: string): void {
    const mine = (k: string) => k.startsWith(peerId + ':');
    this.dropCursors(peerId);
    // Nothing resumes after this: the partial files are of no more use.
    if (this.useTemp) {
      for (const k of this.meta.keys()) {
        if (!mine(k)) continue;
        const [, folderId] = k.split(':', 2);
        const localPath = this.localPathOf(peerId, Number(folderId));
        if (localPath) void this.discardPart(localPath, k.slice(peerId.length + folderId.length + 2) + PART_SUFFIX);
      }
    }
    for (const k of [...this.active, ...this.offsets.keys(), ...this.meta.keys(), ...this.retries.keys(), ...this.stallTimers.keys()]) {
      if (mine(k)) this.cleanup(k);
    }
    this.clearFailedDownloads(peerId);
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
    const id = `${peerId}:${folderId}`;
    const running = this.advancing.get(id);
    if (running) {
      running.again = true;
      running.rescan ||= rescan;
      return Promise.resolve();
    }
    const state = { again: false, rescan };
    this.advancing.set(id, state);
    const run = async () => {
      await Promise.resolve();
      try {
        do {
          const fresh = state.rescan;
          state.again = false;
          state.rescan = false;
          await this.scheduleAfterTransfer(peerId, folderId, fresh);
        } while (state.again);
      } finally {
        this.advancing.delete(id);
      }
      this.announceSoon(peerId, folderId);
    };
    return run();
  }

  private async scheduleAfterTransfer(peerId: string, folderId: number, rescan: boolean): Promise<void> {
    const { ctx } = this;
    const localPath = this.localPathOf(peerId, folderId);
    try {
      if (localPath && rescan) ctx.scanner.invalidate(localPath);
      const local = await ctx.local.forBinding(peerId, folderId);
      this.scheduleDownloads(peerId, folderId, ctx.peerManifests.get(peerId, folderId), local);
    } catch (err) {
      ctx.logger.warn('[nuvok] transfer follow-up failed', err);
    }
  }

  private announceSoon(peerId: string, folderId: number): void {
    const id = `${peerId}:${folderId}`;
    const now = this.ctx.clock.now();
    let pending = this.announcing.get(id);
    if (!pending) {
      const timer = new DeadlineTimer(this.ctx.clock, () => {
        this.announcing.delete(id);
        void this.announce(peerId, folderId);
      });
      this.announcing.set(id, (pending = { timer, since: now }));
    }
    let due = Math.min(now + ANNOUNCE_QUIET_MS, pending.since + ANNOUNCE_MAX_WAIT_MS);
    const last = this.announced.get(id);
    if (last && this.running.has(id)) due = Math.max(due, last.at + last.cost / ANNOUNCE_MAX_SHARE);
    pending.timer.runAt(due);
  }

  private async announce(peerId: string, folderId: number): Promise<void> {
    const { ctx } = this;
    try {
      const local = await ctx.local.forBinding(peerId, folderId);
      const started = ctx.clock.now();
      ctx.rows.refresh(peerId, folderId, ctx.peerManifests.get(peerId, folderId), local);
      if (ctx.links.isOpen(peerId) && ctx.bindings.maySend(peerId, folderId)) ctx.links.sendManifest(peerId, folderId, local);
      const at = ctx.clock.now();
      this.announced.set(`${peerId}:${folderId}`, { at, cost: at - started });
    } catch (err) {
      ctx.logger.warn('[nuvok] transfer follow-up failed', err);
    }
  }
}
