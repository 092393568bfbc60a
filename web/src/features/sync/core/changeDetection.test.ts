import { describe, expect, it } from 'vitest';
import { ChangeDetector, type ChangeHost } from './changeDetection';
import { normalizeFolderPath } from './folderPaths';
import { FakeClock } from '../../../shared/testing/fakeClock';
import { RecordingLogger } from '../../../shared/testing/recordingLogger';
import { isoAt } from './time';
import type { FolderBinding, Manifest } from './types';

function setup(bindings: Record<string, FolderBinding[]>, open: string[] = Object.keys(bindings), extra: Partial<ChangeHost> = {}) {
  const clock = new FakeClock();
  const rescans: string[] = [];
  const invalidated: string[] = [];
  const announced: string[] = [];
  const host: ChangeHost = {
    clock,
    logger: new RecordingLogger(),
    bindingsForPath: (p) =>
      Object.entries(bindings).flatMap(([d, list]) => list.filter((b) => normalizeFolderPath(b.localPath!) === normalizeFolderPath(p)).map((b) => [d, b] as [string, FolderBinding])),
    invalidate: (p) => void invalidated.push(p),
    rescanAndAnnounce: async (d, b) => void rescans.push(`${d}:${b.folderId}`),
    forceSync: async () => true,
    openDevices: () => open,
    bindingsOf: (d) => bindings[d] ?? [],
    resendAllManifests: async (d) => void announced.push(d),
    ...extra,
  };
  return { clock, cd: new ChangeDetector(host), rescans, invalidated, announced };
}

const bind = (folderId: number, localPath: string): FolderBinding => ({ folderId, localPath, mode: 'send_receive' });

describe('change detection', () => {
  it('turns a burst of events into one rescan per binding, 400 ms after the last', async () => {
    const { clock, cd, rescans } = setup({ D1: [bind(1, 'C:\\Data\\Shared')], D2: [bind(1, 'C:/Data/Shared/')], D3: [bind(1, 'c:/data/shared')] });
    for (let i = 0; i < 10; i++) {
      if (i > 0) await clock.advance(30);
      cd.handleFsEvent('C:/Data/Shared', `f${i}.txt`);
    }
    await clock.advance(399);
    expect(rescans).toEqual([]);
    await clock.advance(1);
    // Separators and trailing slashes do not matter; letter case does.
    expect(rescans).toEqual(['D1:1', 'D2:1']);
  });

  it('looks after a burst of only our own commits once the downloads are done, after any other burst as usual', async () => {
    let running = true;
    const own = new Set(['a.txt', 'b.txt', 'c.txt']);
    const { clock, cd, rescans, invalidated } = setup({ D1: [bind(1, '/s')] }, undefined, {
      isOwnCommit: (_p, name) => own.delete(name),
      downloadsRunning: () => running,
    });
    cd.handleFsEvent('/s', 'a.txt');
    await clock.advance(1000);
    cd.handleFsEvent('/s', 'b.txt');
    await clock.advance(5000);
    expect(rescans).toEqual([]);
    expect(invalidated).toEqual([]);
    running = false;
    await clock.advance(400);
    expect(rescans).toEqual(['D1:1']);
    // A user's change among the echoes is looked at 400 ms after the burst, downloads or not.
    running = true;
    cd.handleFsEvent('/s', 'c.txt');
    cd.handleFsEvent('/s', 'user.txt');
    await clock.advance(400);
    expect(rescans).toEqual(['D1:1', 'D1:1']);
  });

  it('ignores partial and state files and only drops the cache of unbound folders', async () => {
    const { clock, cd, rescans, invalidated } = setup({ D1: [bind(1, '/s')] });
    cd.handleFsEvent('/s', 'movie.mkv.nuvok-part');
    cd.handleFsEvent('/s', '.nuvok-index.json');
    cd.handleFsEvent('/other', 'x.txt');
    await clock.advance(1000);
    expect(rescans).toEqual([]);
    expect(invalidated).toEqual(['/other']);
  });

  it('rescans at once on a page change and cancels the pending debounce', async () => {
    const { clock, cd, rescans } = setup({ D1: [bind(1, '/s')] });
    cd.handleFsEvent('/s', 'a.txt');
    await cd.notifyFolderChanged('/s/');
    expect(rescans).toEqual(['D1:1']);
    await clock.advance(1000);
    expect(rescans).toEqual(['D1:1']);
  });

  it('re-arms hot-file rescans while a file grows and stops once it settles', async () => {
    const { clock, cd, rescans } = setup({ D1: [bind(1, '/s')] });
    const manifest = (size: number, at: number): Manifest => [{ id: 'big.iso', name: 'big.iso', size, hash: `h${size}`, updatedAt: isoAt(at), deleted: false }];
    cd.scheduleHotFileRescan('/s', manifest(1, clock.now()));
    await clock.advance(2_400);
    expect(rescans.length).toBe(1);
    cd.scheduleHotFileRescan('/s', manifest(2, clock.now() - 500));
    await clock.advance(2_400);
    expect(rescans.length).toBe(2);
    // Settled: its time is now more than 2 s old.
    cd.scheduleHotFileRescan('/s', manifest(2, clock.now() - 2_500));
    await clock.advance(10_000);
    expect(rescans.length).toBe(2);
  });

  it('stops rescanning a file stamped in the future after a bounded number of rounds', async () => {
    const { clock, cd, rescans } = setup({ D1: [bind(1, '/s')] });
    const future: Manifest = [{ id: 'f.txt', name: 'f.txt', size: 1, hash: 'h', updatedAt: isoAt(clock.now() + 86_400_000), deleted: false }];
    for (let i = 0; i < 400; i++) {
      cd.scheduleHotFileRescan('/s', future);
      await clock.advance(2_500);
    }
    expect(rescans.length).toBe(150);
  });

  it('retries a failed listing after 5 s, twice as late while it keeps failing, and afresh once one works', async () => {
    const { clock, cd, rescans } = setup({ D1: [bind(1, '/s')] });
    const retriesAt: number[] = [];
    const start = clock.now();
    for (const ok of [false, false, false, true, false]) {
      cd.noteListing('/s', ok);
      if (ok) continue;
      const before = rescans.length;
      await clock.runUntil(() => rescans.length > before, 100_000, 100);
      retriesAt.push(clock.now() - start);
    }
    // Each retry is the usual debounced rescan, 400 ms after it is asked for.
    expect(retriesAt).toEqual([5_400, 15_800, 36_200, 41_600]);
  });

  it('resyncs only connected devices, deep-rescanning each folder at most every 15 minutes', async () => {
    const { clock, cd, invalidated, announced } = setup({ D1: [bind(1, '/a')], D2: [bind(2, '/b')] }, ['D1']);
    await cd.resyncAllPeers();
    await clock.advance(60_000);
    await cd.resyncAllPeers();
    expect(announced).toEqual(['D1', 'D1']);
    expect(invalidated).toEqual(['/a']);
    await clock.advance(900_000);
    await cd.resyncAllPeers();
    expect(invalidated).toEqual(['/a', '/a']);
    const none = setup({ D1: [bind(1, '/a')] }, []);
    await none.cd.resyncAllPeers();
    expect(none.announced).toEqual([]);
    expect(none.invalidated).toEqual([]);
  });
});
