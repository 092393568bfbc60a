// Two transfer managers wired back to back over in-memory disks, a relayed
// channel and a fake clock: B pulls what A holds, and each side's messages,
// rows and log are kept for the scenarios to look at.
import { FakeClock, flush } from '../../../../shared/testing/fakeClock';
import { MemoryFs } from '../../core/testing/memoryFs';
import { RecordingLogger } from '../../../../shared/testing/recordingLogger';
import type { SyncFs } from '../../core/syncFs';
import type { FileState, Manifest, ManifestEntry, SyncMode } from '../../core/types';
import type { ChannelMessage } from '../../link/messages';
import { PartialFiles } from '../partialFiles';
import { TransferManager } from '../transferManager';

export const F = '/f';
export const FID = 7;

export interface Side {
  fs: MemoryFs;
  logger: RecordingLogger;
  tm: TransferManager;
  rows: FileState[];
  sent: ChannelMessage[];
  downloaded: ManifestEntry[];
  mode: SyncMode;
  trusted: boolean;
  trustReads: number;
  /** Whether the folder's state file was read (the index knows what the folder held). */
  hydrated: boolean;
}

export function manifestOf(fs: MemoryFs): Promise<Manifest> {
  return fs.getFiles(F).then((l) => l.map((f) => ({ ...f, deleted: false })));
}

/** Two transfer managers wired back to back; `tap` may drop or rewrite messages. */
export function pair(opts: { wrapB?: (fs: MemoryFs) => SyncFs; slots?: number; maxMessageBytes?: number; partialsOfB?: (clock: FakeClock) => PartialFiles } = {}) {
  const clock = new FakeClock();
  let open = true;
  let tap: (from: 'A' | 'B', m: ChannelMessage) => ChannelMessage | null = (_f, m) => m;
  const sides = {} as Record<'A' | 'B', Side>;
  let peerManifestOfA: Manifest = [];
  const mk = (name: 'A' | 'B', wrap: (fs: MemoryFs) => SyncFs = (f) => f): Side => {
    const fs = new MemoryFs(clock.now);
    const side: Side = { fs, logger: new RecordingLogger(), rows: [], sent: [], downloaded: [], mode: 'send_receive', trusted: true, trustReads: 0, hydrated: true, tm: undefined as unknown as TransferManager };
    const send = (m: ChannelMessage): boolean => {
      if (!open) return false;
      side.sent.push(m);
      const out = tap(name, m);
      if (out) queueMicrotask(() => void deliver(name === 'A' ? 'B' : 'A', out));
      return true;
    };
    side.tm = new TransferManager({
      slotsPerFolder: opts.slots,
      partials: name === 'B' ? opts.partialsOfB?.(clock) : undefined,
      fs: wrap(fs),
      logger: side.logger,
      clock,
      links: {
        send: (_p, m) => send(m),
        sendManifest: (_p, folderId, manifest) => send({ type: 'manifest', folderId, manifest }),
        isOpen: () => open,
        hasCap: () => false,
        maxMessageBytes: opts.maxMessageBytes === undefined ? undefined : () => opts.maxMessageBytes!,
      },
      bindings: {
        get: () => ({ folderId: FID, localPath: F, mode: side.mode }),
        localPathOf: () => F,
        maySend: () => side.mode !== 'receive_only',
        mayReceive: () => side.mode !== 'send_only',
      },
      store: {
        load: () => new Map(),
        recordDownloadedFile: (_p, e) => void side.downloaded.push(e),
        recordPeerHealth: () => {},
        isHydrated: () => side.hydrated,
      },
      scanner: { invalidate: () => {}, holdPath: () => {}, holdsPath: () => false, releasePath: () => {}, expectEcho: () => {} },
      local: {
        forBinding: () => manifestOf(fs),
        isTrusted: async () => {
          side.trustReads++;
          return side.trusted;
        },
        noteCommitted: () => {},
      },
      peerManifests: { get: () => (name === 'B' ? peerManifestOfA : []) },
      rows: {
        status: (_p, _f, path) => side.rows.find((r) => r.id === path)?.status,
        setStatus: (_p, _f, path, status, progress) => {
          side.rows = side.rows.map((r) => (r.id === path ? { ...r, status, progress } : r));
        },
        refresh: () => {},
      },
    });
    return side;
  };
  const deliver = async (to: 'A' | 'B', m: ChannelMessage) => {
    const tm = sides[to].tm;
    if (m.type === 'request_chunk') await tm.handleChunkRequest('P', m.folderId, m.path, m.offset, m.size);
    else if (m.type === 'chunk_data') await tm.handleChunkData('P', m.folderId, m.path, m.offset, m.base64Data ?? null, m.totalSize);
    else if (m.type === 'chunk_eof') await tm.finishOnEof('P', m.folderId, m.path);
    else if (m.type === 'transfer_ack') tm.handleTransferAck('P', m.folderId, m.path);
  };
  sides.A = mk('A');
  sides.B = mk('B', opts.wrapB);
  return {
    clock,
    A: sides.A,
    B: sides.B,
    setOpen: (v: boolean) => void (open = v),
    setTap: (t: typeof tap) => void (tap = t),
    /** B pulls A's current files. */
    async pull(): Promise<void> {
      peerManifestOfA = await manifestOf(sides.A.fs);
      sides.B.rows = peerManifestOfA.map((e) => ({ id: e.id, name: e.name, size: e.size, status: 'pending', updatedAt: e.updatedAt }));
      sides.A.rows = peerManifestOfA.map((e) => ({ id: e.id, name: e.name, size: e.size, status: 'synced', updatedAt: e.updatedAt }));
      sides.B.tm.scheduleDownloads('P', FID, peerManifestOfA, await manifestOf(sides.B.fs));
      await flush();
    },
    setPeerManifest: (m: Manifest) => void (peerManifestOfA = m),
  };
}

export const requests = (s: Side) => s.sent.filter((m) => m.type === 'request_chunk').map((m) => (m as { offset: number }).offset);
export const bytes = (n: number, seed = 1) => new Uint8Array(n).map((_, i) => (i * seed + 3) & 0xff);
export const same = (a?: Uint8Array, b?: Uint8Array) => !!a && !!b && Buffer.from(a).equals(Buffer.from(b));
