// The receiving side of the chunk protocol: a download's window of requests,
// strict acceptance of the answers and their positioned writes, and where a
// resumed download continues.
import { PART_SUFFIX, isInternalPath, isUnsafeRelativePath } from '../../core/internalPaths';
import { CHUNK_SIZE } from '../../link/messages';
import { bodyBytes, bodyLength, canWriteChunks, writeChunk, type ChunkBody } from '../chunkIo';
import { type Flight, keyOf, requestsLeft } from './downloadState';
import type { TransferContext } from './transferContext';
import { CHUNKS_IN_FLIGHT, CHUNKS_PER_FOLDER, WRITES_AT_ONCE } from './transferDeps';

export class Receiver {
  /** Per local folder, the sub-folders our downloads may have made: their change events were announced as our own. */
  private readonly madeFolders = new Map<string, Set<string>>();

  constructor(private readonly c: TransferContext) {}

  async startDownload(peerId: string, folderId: number, path: string): Promise<void> {
    const key = keyOf(peerId, folderId, path);
    const ctx = this.c.deps;
    if (!ctx.links.isOpen(peerId) || !ctx.bindings.mayReceive(peerId, folderId)) return this.c.release(key);
    const localPath = this.c.localPathOf(peerId, folderId);
    if (localPath) {
      const ok = await this.c.trust.current(localPath);
      if (!this.c.active.has(key) || this.c.flights.has(key)) return;
      if (!ok) {
        this.c.notePaused(localPath, folderId, path);
        return this.c.release(key);
      }
      this.c.pausedWarned.delete(localPath);
    }
    const meta = this.c.meta.get(key);
    if (!meta) return this.c.release(key);
    // A download resumes right after what it wrote without a gap.
    const start = Math.min(this.c.offsets.get(key) ?? 0, meta.size);
    const flight: Flight = { hash: meta.hash, size: meta.size, next: start, outstanding: new Map(), gaps: new Map(), waiting: new Map(), writing: 0, written: new Map(), contiguous: start, firstPending: start === 0 };
    this.c.flights.set(key, flight);
    if (start >= meta.size && meta.size > 0) {
      // Written in full before it was held up: only the commit is left.
      this.c.flights.delete(key);
      this.c.setRow(peerId, folderId, path, 'synced');
      return this.c.commitDownload(peerId, folderId, path);
    }
    if (meta.size > 0) this.c.setRow(peerId, folderId, path, 'downloading', Math.round((start / meta.size) * 100));
    this.fillWindow(peerId, folderId, path, flight);
  }

  /** Requests in flight over all running downloads of a peer and folder. */
  private folderRequests(peerId: string, folderId: number): number {
    const prefix = `${peerId}:${folderId}:`;
    let n = 0;
    for (const [k, f] of this.c.flights) if (k.startsWith(prefix)) n += f.outstanding.size + f.waiting.size + f.writing;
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
    const window = this.c.deps.chunksInFlight ?? CHUNKS_IN_FLIGHT;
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
      if (!this.c.deps.links.send(peerId, { type: 'request_chunk', folderId, path, offset, size })) return this.c.release(key);
      sent = true;
    }
    if (sent) this.c.armStall(peerId, folderId, path);
  }

  /** An answer to one of our requests; `body` is null when the message carried no data. */
  async handleChunkData(peerId: string, folderId: number, path: string, offset: number, body: ChunkBody | null, totalSize: number): Promise<void> {
    const ctx = this.c.deps;
    const localPath = this.c.localPathOf(peerId, folderId);
    if (!localPath || !canWriteChunks(ctx.fs)) return;
    const key = keyOf(peerId, folderId, path);
    const meta = this.c.meta.get(key);
    const flight = this.c.flights.get(key);
    // Only an answer to one of this download's outstanding requests is taken:
    // late, duplicate or unasked chunks would otherwise be written over good data.
    const asked = flight?.outstanding.get(offset);
    if (!this.c.active.has(key) || !meta || !flight || asked === undefined) {
      ctx.logger.debug('[nuvok] dropping unexpected chunk', { peerId, folderId, path, offset });
      return;
    }
    flight.outstanding.delete(offset);
    if (typeof path !== 'string' || isUnsafeRelativePath(path) || isInternalPath(path)) return this.c.release(key);
    const trusted = await this.c.trust.recent(localPath);
    const current = this.c.flights.get(key) === flight;
    // Released while the folder was checked (a stall, a lost channel): a chunk
    // asked for still counts for the resume, unless the download was given up
    // or started again meanwhile.
    if (!current && (this.c.flights.has(key) || this.c.meta.get(key)?.hash !== flight.hash)) return;
    if (!trusted) {
      if (!current) return;
      this.c.notePaused(localPath, folderId, path);
      return this.c.release(key);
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
    if (!ctx.bindings.mayReceive(peerId, folderId)) return this.c.abortDownload(peerId, folderId, path);
    if (body == null) return this.c.abortDownload(peerId, folderId, path);
    if (!valid) {
      ctx.logger.warn('[nuvok] chunk does not match the announced file — abandoning download', { folderId, path, offset, totalSize, length });
      // The peer's file changed since this download began: what is held back is
      // the version tried, so a newer announcement is pulled at once.
      return this.c.abortDownload(peerId, folderId, path, meta);
    }
    if (length < expected) flight.gaps.set(offset + length, expected - length);
    flight.waiting.set(offset, body);
    this.c.armStall(peerId, folderId, path);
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
      this.writeOne(peerId, folderId, path, localPath, flight, offset, body).catch((err) => this.c.deps.logger.warn('[nuvok] transfer follow-up failed', err));
    }
  }

  private async writeOne(peerId: string, folderId: number, path: string, localPath: string, flight: Flight, offset: number, body: ChunkBody): Promise<void> {
    const ctx = this.c.deps;
    const key = keyOf(peerId, folderId, path);
    const length = bodyLength(body);
    if (flight.firstPending && offset === 0 && length === flight.size && this.c.canPlace(key)) {
      // The whole file in one chunk: the host writes, checks and puts it in place in one call.
      flight.writing--;
      this.c.flights.delete(key);
      this.c.stopStall(key);
      this.c.setRow(peerId, folderId, path, 'synced');
      return this.c.commitDownload(peerId, folderId, path, bodyBytes(body));
    }
    const target = this.c.useTemp ? path + PART_SUFFIX : path;
    const file = `${localPath}\0${path}`;
    const writer = this.c.writers.get(file);
    // A chunk of a download released meanwhile goes to the disk only while no other download has the file.
    if (this.c.flights.get(key) !== flight && writer !== undefined && writer !== key) return void flight.writing--;
    if (this.c.useTemp) ctx.partials?.note(localPath, path);
    if (flight.firstPending) this.expectFolderEchoes(localPath, path);
    let landing = this.c.landing.get(file);
    if (!landing) this.c.landing.set(file, (landing = { writes: 0, waiting: new Set() }));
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
    const discarded = this.c.flights.get(key) !== flight && !this.c.meta.get(key) && this.c.useTemp ? this.c.discardPart(localPath, target) : undefined;
    if (--landing.writes === 0) {
      this.c.landing.delete(file);
      const { waiting } = landing;
      if (waiting.size > 0) {
        void Promise.resolve(discarded).then(() => {
          for (const pair of waiting) {
            const [p, f] = pair.split(':', 2);
            void this.c.advance(p, Number(f));
          }
        });
      }
    }
    if (this.c.flights.get(key) !== flight) {
      const meta = this.c.meta.get(key);
      if (!meta) return discarded;
      // Released (a stall, a lost channel) and not started again: what was written still counts for the resume.
      if (ok && !this.c.flights.has(key) && meta.hash === flight.hash) {
        this.noteWritten(key, flight, offset, length);
        this.pumpWrites(peerId, folderId, path, localPath, flight);
      }
      return;
    }
    if (!ok) {
      // A folder gone (a drive unplugged) between two trust checks: the download waits for it like any paused one.
      const trusted = await this.c.trust.current(localPath);
      if (this.c.flights.get(key) !== flight) return;
      if (!trusted) {
        this.c.notePaused(localPath, folderId, path);
        return this.c.release(key);
      }
      ctx.logger.error('[nuvok] failed writing file chunk', failure);
      const meta = this.c.meta.get(key);
      if (meta) this.c.markFailed(key, meta);
      this.c.setRow(peerId, folderId, path, 'conflict');
      this.c.cleanup(key);
      // A later attempt starts from the beginning: what was written is of no use.
      if (this.c.useTemp) await this.c.discardPart(localPath, target);
      return void this.c.advance(peerId, folderId);
    }
    this.noteWritten(key, flight, offset, length);
    if (flight.contiguous >= flight.size) {
      this.c.flights.delete(key);
      this.c.stopStall(key);
      this.c.setRow(peerId, folderId, path, 'synced');
      return this.c.commitDownload(peerId, folderId, path);
    }
    let done = flight.contiguous;
    for (const [from, to] of flight.written) done += to - from;
    this.c.setRow(peerId, folderId, path, 'downloading', Math.min(100, Math.round((done / flight.size) * 100)));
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
    this.c.offsets.set(key, Math.min(flight.size, flight.contiguous));
  }

  /**
   * The first write of a file makes its missing parent folders; the change
   * event of each is our own, not a reason to list the whole folder again.
   */
  expectFolderEchoes(localPath: string, path: string): void {
    const parts = path.split('/');
    if (parts.length < 2) return;
    let made = this.madeFolders.get(localPath);
    if (!made) this.madeFolders.set(localPath, (made = new Set()));
    for (let i = 1; i < parts.length; i++) {
      const dir = parts.slice(0, i).join('/');
      if (made.has(dir)) continue;
      made.add(dir);
      this.c.deps.scanner.expectEcho(localPath, dir);
    }
  }
}
