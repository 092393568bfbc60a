import { FakeRelay, FakeRtcNetwork } from '../../link/testing/fakeRtc';
import { SyncEngine } from '../engine';
import type { SyncFs } from '../syncFs';
import type { Clock, FileState, FolderBinding, SyncMode } from '../types';
import { FakeClock } from '../../../../shared/testing/fakeClock';
import { MemoryFs } from './memoryFs';
import { MemoryIndexRecords } from './memoryIndexRecords';
import { MemoryKv } from './memoryKv';
import { RecordingLogger } from '../../../../shared/testing/recordingLogger';

export const ID_A = 'AAAAAAA2AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA';
export const ID_B = 'BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB';
export const FOLDER_ID = 7;
/** What a folder gets when nobody changes its settings: no automatic deletion, the trash off. */
export const DEFAULT_SETTINGS: Partial<FolderBinding> = { autoDeleteSeconds: null, trashRetentionDays: null };

export interface Device {
  id: string;
  path: string;
  fs: MemoryFs;
  kv: MemoryKv;
  records: MemoryIndexRecords;
  logger: RecordingLogger;
  engine: SyncEngine;
  rows: Map<string, FileState[]>;
  bind(mode?: SyncMode, extra?: Partial<FolderBinding>): void;
  /** The program closes and starts again, with or without its web storage (`loseIndex`: only the stored folder indexes are lost). */
  restart(opts?: { loseStorage?: boolean; loseIndex?: boolean }): void;
}

export interface World {
  clock: FakeClock;
  net: FakeRtcNetwork;
  relay: FakeRelay;
  a: Device;
  b: Device;
  /** Run fake time until both folders hold the same user files (or the budget ends). */
  settle(budgetMs?: number): Promise<boolean>;
  connect(): void;
}

export function makeDevice(
  world: { clock: FakeClock; net: FakeRtcNetwork; relay: FakeRelay },
  id: string,
  peerIds: string | string[],
  path: string,
  random = Math.random,
  hostFs: (fs: MemoryFs) => SyncFs = (fs) => fs,
  skewMs = 0,
): Device {
  const peers = typeof peerIds === 'string' ? [peerIds] : peerIds;
  const c = world.clock;
  // Two devices never share a clock to the millisecond.
  const clock: Clock = { now: () => c.now() + skewMs, setTimeout: c.setTimeout, clearTimeout: c.clearTimeout, setInterval: c.setInterval, clearInterval: c.clearInterval };
  const fs = new MemoryFs(clock.now);
  const logger = new RecordingLogger();
  const rows = new Map<string, FileState[]>();
  let closeRunning = () => {};
  const start = (kv: MemoryKv, records: MemoryIndexRecords) => {
    // A closed program does no more: file calls of an engine that was stopped never return.
    let open = true;
    closeRunning = () => void (open = false);
    const host = hostFs(fs);
    const gated: SyncFs = {};
    for (const [k, f] of Object.entries(host) as Array<[keyof SyncFs, (...a: unknown[]) => unknown]>) {
      (gated as Record<string, unknown>)[k] = (...a: unknown[]) => (open ? f(...a) : new Promise(() => {}));
    }
    const engine = new SyncEngine({ fs: gated, kv, records, rtc: world.net.factory(), signaling: world.relay.senderFor(id), logger, clock, random });
    world.relay.handlers.set(id, (from, payload) => engine.handleSignal(from, payload));
    engine.init(id, (d, f, r) => rows.set(`${d}:${f}`, r));
    return engine;
  };
  const kv = new MemoryKv();
  const records = new MemoryIndexRecords();
  let binding: { mode: SyncMode; extra: Partial<FolderBinding> } | undefined;
  const device: Device = {
    id,
    path,
    fs,
    kv,
    records,
    logger,
    engine: start(kv, records),
    rows,
    bind(mode = 'send_receive', extra = {}) {
      binding = { mode, extra };
      for (const peerId of peers) {
        device.engine.setDeviceFolders(peerId, [{ folderId: FOLDER_ID, localPath: path, mode, autoDeleteSeconds: null, trashRetentionDays: 0, ...extra }]);
      }
    },
    restart({ loseStorage = false, loseIndex = false } = {}) {
      device.engine.dispose();
      closeRunning();
      if (loseStorage) device.kv = new MemoryKv();
      if (loseStorage || loseIndex) device.records = new MemoryIndexRecords();
      device.engine = start(device.kv, device.records);
      if (binding) device.bind(binding.mode, binding.extra);
      for (const peerId of peers) device.engine.connectPeer(peerId);
    },
  };
  return device;
}

/** `skewOfBMs`: how far B's clock is ahead of A's (behind when negative). */
export function makeWorld(random: () => number = Math.random, hostFsOfB?: (fs: MemoryFs) => SyncFs, skewOfBMs = 3): World {
  const clock = new FakeClock();
  const net = new FakeRtcNetwork();
  const relay = new FakeRelay();
  const w = { clock, net, relay };
  const a = makeDevice(w, ID_A, ID_B, '/home/a/Shared', random);
  const b = makeDevice(w, ID_B, ID_A, 'C:\\Users\\b\\Shared', random, hostFsOfB, skewOfBMs);
  const same = () =>
    JSON.stringify(a.fs.userFiles(a.path)) === JSON.stringify(b.fs.userFiles(b.path)) &&
    a.engine.transfers.active.size === 0 &&
    b.engine.transfers.active.size === 0;
  return {
    clock,
    net,
    relay,
    a,
    b,
    connect() {
      a.engine.connectPeer(ID_B);
      b.engine.connectPeer(ID_A);
    },
    async settle(budgetMs = 30_000) {
      // Converged and quiet: equal twice in a row across a debounce period.
      for (let t = 0; t < budgetMs; t += 500) {
        await clock.advance(500);
        if (same()) {
          await clock.advance(1_000);
          if (same()) return true;
        }
      }
      return same();
    },
  };
}
