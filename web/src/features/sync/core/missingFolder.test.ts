// A sync folder that goes away while the program runs (removed, moved
// elsewhere, its drive unmounted) is never a reason to delete anything, on
// this device or any other, and sync resumes once it is back.
import { describe, expect, it } from 'vitest';
import { FakeClock } from '../../../shared/testing/fakeClock';
import { RecordingLogger } from '../../../shared/testing/recordingLogger';
import { PARTIAL_MAX_AGE_MS, PartialFiles } from '../transfer/partialFiles';
import type { ChunkRequest, RenameRequest } from './syncFs';
import { OWN_WRITE_CONFIRM_MS } from './folderScanner';
import { MemoryFs, without } from './testing/memoryFs';
import { MemoryIndexRecords } from './testing/memoryIndexRecords';
import { MemoryKv } from './testing/memoryKv';
import type { Manifest } from './types';
import { DEFAULT_SETTINGS, ID_A, ID_B, makeWorld, type Device } from './testing/twoDevices';

const HOUR_MS = 3_600_000;
const FILES = Array.from({ length: 40 }, (_, i) => [`docs/file-${i}.txt`, `content of file ${i} `.repeat(1 + (i % 7))] as const);

type Away = 'removed' | 'moved away' | 'unmounted, empty mount point left' | 'unmounted, one unrelated file in the mount point';

/** Tombstones a device sends its peers from now on. */
function recordTombstones(d: Device): string[] {
  const sent: string[] = [];
  const links = d.engine.links;
  const send = links.sendManifest.bind(links);
  links.sendManifest = (peer: string, folderId: number, m: Manifest) => {
    for (const e of m) if (e.deleted) sent.push(e.id);
    return send(peer, folderId, m);
  };
  return sent;
}

const trashed = (d: Device) => d.fs.paths(d.path).filter((p) => p.startsWith('.nuvok-trash/'));

async function folderAwayForAnHour(away: Away, opts: { remakesMissing?: boolean } = {}) {
  const w = makeWorld();
  const { a, b } = w;
  for (const [p, text] of FILES) a.fs.put(a.path, p, text, w.clock.now() - 600_000);
  a.bind();
  b.bind();
  w.connect();
  expect(await w.settle(120_000)).toBe(true);
  expect(Object.keys(b.fs.userFiles(b.path))).toHaveLength(FILES.length);
  b.fs.remakesMissing = opts.remakesMissing ?? false;
  const missing: Array<[string, boolean]> = [];
  b.engine.onFolderHealth = (path, ok) => missing.push([path, !ok]);
  const tombstones = recordTombstones(b);

  const held = b.fs.vanish(b.path, away.startsWith('unmounted') ? 'empty folder' : 'nothing');
  if (away === 'unmounted, one unrelated file in the mount point') b.fs.put(b.path, 'lost+found.txt', 'not a synced file');
  // The peer goes on working: new files and edits, so its manifests keep coming.
  for (let t = 0, n = 0; t < HOUR_MS; t += 60_000, n++) {
    if (n % 5 === 0) a.fs.put(a.path, `new/while-away-${n}.txt`, `made while B's folder was away ${n}`);
    if (n % 7 === 0) a.fs.put(a.path, 'docs/file-1.txt', `edited while away ${n}`);
    await w.clock.advance(60_000);
  }
  const duringAbsence = {
    aFiles: Object.keys(a.fs.userFiles(a.path)).length,
    aTombstones: [...a.engine.store.load(a.path).values()].filter((e) => e.deleted).length,
    aTrash: trashed(a),
    bMarkerBack: b.fs.has(b.path, 'Nu-Vok (do not delete).txt'),
    bOwnFilesAtPath: b.fs.paths(b.path).filter((p) => p.startsWith('.nuvok')),
  };

  b.fs.reappear(b.path, held);
  await w.clock.advance(120_000);
  const agreed = await w.settle(600_000);
  return { w, a, b, tombstones, missing, duringAbsence, agreed };
}

describe('a sync folder that goes away while the program runs', () => {
  it.each<[Away, { remakesMissing?: boolean }]>([
    ['removed', {}],
    ['removed', { remakesMissing: true }],
    ['moved away', {}],
    ['unmounted, empty mount point left', {}],
    ['unmounted, one unrelated file in the mount point', {}],
  ])('%s %o: nothing is deleted anywhere during an hour of the peer working, and sync resumes once it is back', async (away, opts) => {
    const { a, b, tombstones, missing, duringAbsence, agreed } = await folderAwayForAnHour(away, opts);
    // While it was away: the peer kept every file and learnt of no deletion.
    expect(duringAbsence.aFiles).toBeGreaterThanOrEqual(FILES.length);
    expect(duringAbsence.aTombstones).toBe(0);
    expect(duringAbsence.aTrash).toEqual([]);
    // The place where the folder was got no marker, and nothing of ours where nothing was.
    expect(duringAbsence.bMarkerBack).toBe(false);
    if (away === 'removed' || away === 'moved away') expect(duringAbsence.bOwnFilesAtPath).toEqual([]);
    expect(tombstones).toEqual([]);
    // The user was told which folder is missing, and that it is back.
    expect(missing[0]).toEqual([b.path, true]);
    expect(missing.at(-1)).toEqual([b.path, false]);
    // Back: both hold every file, the peer's new ones and edits included.
    expect(agreed).toBe(true);
    const aFiles = a.fs.userFiles(a.path);
    for (const [p] of FILES) expect(aFiles[p]).toBeDefined();
    expect(Object.keys(aFiles).filter((p) => p.startsWith('new/')).length).toBe(12);
    expect(b.fs.userFiles(b.path)).toEqual(aFiles);
    expect(tombstones).toEqual([]);
    expect(trashed(a)).toEqual([]);
    expect(b.logger.lines.filter((l) => l.level === 'error')).toEqual([]);
  }, 120_000);
});

/** Both devices hold `count` files of A's. */
async function filesSynced(count = 10, w = makeWorld()) {
  const { a, b } = w;
  for (const [p, text] of FILES.slice(0, count)) a.fs.put(a.path, p, text, w.clock.now() - 600_000);
  a.bind();
  b.bind();
  w.connect();
  expect(await w.settle(120_000)).toBe(true);
  return { w, a, b };
}

describe('a folder away whose mount point holds a file of its own, on a device that loses its stored index meanwhile', () => {
  it('announces nothing of the mount point while the folder is away, and once it is back the devices settle on what the folder holds', async () => {
    const { w, a, b } = await filesSynced();
    const tombstones = recordTombstones(b);
    const held = b.fs.vanish(b.path, 'empty folder');
    b.fs.put(b.path, 'lost+found.txt', 'a note of the disk check');
    await w.clock.advance(5_000);
    // The program starts again with its web storage but without the indexes it kept there.
    b.restart({ loseIndex: true });
    await w.clock.advance(60_000);
    expect(a.fs.has(a.path, 'lost+found.txt')).toBe(false);
    expect(b.fs.paths(b.path)).toEqual(['lost+found.txt']);
    b.fs.reappear(b.path, held);
    expect(await w.settle(120_000)).toBe(true);
    expect(a.fs.userFiles(a.path)).toEqual(Object.fromEntries(FILES.slice(0, 10)));
    expect(b.fs.userFiles(b.path)).toEqual(a.fs.userFiles(a.path));
    expect(tombstones).toEqual([]);
  }, 60_000);
});

describe('a peer\'s deletion heard just as the folder goes away', () => {
  it.each([
    ['keeps a trash', {}],
    ['keeps no trash', DEFAULT_SETTINGS],
  ] as const)('is not recorded over a file it never reached (a folder that %s): once the folder is back the deletion holds', async (_name, settings) => {
    const w = makeWorld();
    const { a, b } = w;
    a.fs.put(a.path, 'doc.txt', 'v1', w.clock.now() - 600_000);
    a.bind('send_receive', settings);
    b.bind('send_receive', settings);
    w.connect();
    expect(await w.settle()).toBe(true);
    // The drive goes after the folder's marker was read for the deletion, before the file is touched.
    let held: ReturnType<typeof b.fs.vanish> | undefined;
    b.fs.fault = (op, _f, rel) => {
      if (!held && rel === 'doc.txt' && (op === 'renameFile' || op === 'deleteFile' || op === 'hashFile')) held = b.fs.vanish(b.path, 'empty folder');
      return undefined;
    };
    a.fs.remove(a.path, 'doc.txt');
    await w.clock.runUntil(() => !!held, 30_000, 10);
    await w.clock.advance(30_000);
    expect(b.engine.store.load(b.path).get('doc.txt')?.deleted).not.toBe(true);
    b.fs.fault = () => undefined;
    b.fs.reappear(b.path, held!);
    expect(await w.settle(120_000)).toBe(true);
    expect(a.fs.userFiles(a.path)).toEqual({});
    expect(b.fs.userFiles(b.path)).toEqual({});
  }, 30_000);
});

describe('a folder whose marker a user deleted, on a device that loses its stored index meanwhile', () => {
  it('is marked again on its own state file and syncs on, nothing deleted', async () => {
    const { w, a, b } = await filesSynced();
    await w.clock.advance(60_000);
    b.fs.remove(b.path, 'Nu-Vok (do not delete).txt');
    b.restart({ loseIndex: true });
    await w.clock.advance(60_000);
    expect(b.fs.has(b.path, 'Nu-Vok (do not delete).txt')).toBe(true);
    a.fs.put(a.path, 'docs/file-1.txt', 'edited on A');
    expect(await w.settle(120_000)).toBe(true);
    expect(Object.keys(b.fs.userFiles(b.path))).toHaveLength(10);
    expect(b.fs.text(b.path, 'docs/file-1.txt')).toBe('edited on A');
  }, 60_000);
});

describe("a folder that goes away between a scan's listing and its marker check", () => {
  it('is judged by what is there now, not by the listing taken before: nothing is deleted anywhere', async () => {
    // B's host runs a step of the test's right after a listing it hands out.
    let afterListing: (() => void) | undefined;
    const w = makeWorld(Math.random, (fs) => ({
      ...without(fs),
      getFiles: async (folderPath: string, options?: { includeTrash?: boolean }) => {
        const listing = await fs.getFiles(folderPath, options);
        const step = afterListing;
        afterListing = undefined;
        step?.();
        return listing;
      },
    }));
    const { a, b } = w;
    for (const [p, text] of FILES) a.fs.put(a.path, p, text, w.clock.now() - 600_000);
    a.bind();
    b.bind();
    w.connect();
    expect(await w.settle(120_000)).toBe(true);
    const tombstones = recordTombstones(b);
    // The next listing is whole; right after it the drive is unmounted, leaving an empty mount point.
    let held: ReturnType<MemoryFs['vanish']> | undefined;
    afterListing = () => void (held = b.fs.vanish(b.path, 'empty folder'));
    b.fs.put(b.path, 'docs/file-0.txt', 'a save that asks for a scan');
    await w.clock.advance(HOUR_MS);
    expect(held).toBeDefined();
    expect(b.fs.has(b.path, 'Nu-Vok (do not delete).txt')).toBe(false);
    expect(tombstones).toEqual([]);
    expect(Object.keys(a.fs.userFiles(a.path))).toHaveLength(FILES.length);
    expect(trashed(a)).toEqual([]);
    b.fs.reappear(b.path, held!);
    expect(await w.settle(600_000)).toBe(true);
    expect(b.fs.userFiles(b.path)).toEqual(a.fs.userFiles(a.path));
    expect(tombstones).toEqual([]);
  }, 60_000);
});

describe("a drive that comes back between a scan's listing and its marker check, after a restart that lost web storage", () => {
  it("the empty listing taken while it was offline is not merged: the drive's record is read and a peer's deletion made meanwhile holds on every device", async () => {
    let afterListing: (() => void) | undefined;
    const w = makeWorld(Math.random, (fs) => ({
      ...without(fs),
      getFiles: async (folderPath: string, options?: { includeTrash?: boolean }) => {
        const listing = await fs.getFiles(folderPath, options);
        // Only after a listing of the folder's own files (the trash sweep's takes the trash too).
        const step = options?.includeTrash ? undefined : afterListing;
        if (step) afterListing = undefined;
        step?.();
        return listing;
      },
    }));
    const { a, b } = await filesSynced(5, w);
    await w.clock.advance(5_000);
    // B's drive goes offline and B restarts without its web storage; A deletes a file B still holds.
    b.fs.offline.add(b.path);
    b.restart({ loseStorage: true });
    await w.clock.advance(60_000);
    a.fs.remove(a.path, 'docs/file-0.txt');
    await w.clock.advance(60_000);
    // B's user saves a file on the drive, which asks for a scan. Its listing
    // is the empty one of the drive not ready; right after it the drive is
    // back, and A's manifest, with the deletion, comes.
    afterListing = () => {
      b.fs.offline.delete(b.path);
      void a.engine.sendAllManifests(ID_B);
    };
    b.fs.put(b.path, 'saved while offline.txt', 'a save on the drive');
    await w.clock.advance(60_000);
    expect(afterListing).toBeUndefined();
    expect(await w.settle(600_000)).toBe(true);
    expect(a.fs.userFiles(a.path)['docs/file-0.txt']).toBeUndefined();
    expect(b.fs.userFiles(b.path)['docs/file-0.txt']).toBeUndefined();
    expect(Object.keys(b.fs.userFiles(b.path)).sort()).toEqual(Object.keys(a.fs.userFiles(a.path)).sort());
    expect(Object.keys(b.fs.userFiles(b.path))).toHaveLength(5);
  }, 60_000);
});

describe('a scan whose read of the marker fails, and another check that reads it well', () => {
  it.each(['while the scan runs', 'after the scan'] as const)(
    "%s: the folder is listed and merged again within seconds; the user's edits reach the peer, and nothing is deleted anywhere",
    async (when) => {
      // B's host: the scan's read of the whole marker fails once (a failing
      // read, as of a flaky drive); a download's check of the marker reads
      // it well, during the scan's second listing (a slow one, outlasting
      // the wait before a rescan) or once the scan is over.
      let armed = false;
      let checkDuringListing = false;
      const w = makeWorld(Math.random, (fs) => ({
        ...without(fs),
        readFileChunk: async (req: ChunkRequest) => {
          if (armed && req.relativePath === 'Nu-Vok (do not delete).txt' && req.size > 1) {
            armed = false;
            checkDuringListing = when === 'while the scan runs';
            return null;
          }
          return fs.readFileChunk(req);
        },
        getFiles: async (folderPath: string, options?: { includeTrash?: boolean }) => {
          if (checkDuringListing) {
            checkDuringListing = false;
            await w.b.engine.scanner.folderTrust(folderPath);
            await new Promise<void>((r) => w.clock.setTimeout(r, 1_000));
          }
          return fs.getFiles(folderPath, options);
        },
      }));
      const { a, b } = w;
      const ten = FILES.slice(0, 10);
      for (const [p, text] of ten) a.fs.put(a.path, p, text, w.clock.now() - 600_000);
      a.bind();
      b.bind();
      w.connect();
      expect(await w.settle(120_000)).toBe(true);
      // Past the first periodic resync, whose deep rescan lists the folder anyway.
      await w.clock.advance(120_000);
      const tombstones = recordTombstones(b);
      // B's user edits more than half the files: the listing alone is no
      // evidence that the folder is the one the index describes.
      armed = true;
      const edits = ten.slice(0, 6).map(([p]) => [p, `edited on B: ${p}`] as const);
      for (const [p, text] of edits) b.fs.put(b.path, p, text);
      const scanned = b.engine.notifyFolderChanged(b.path);
      await w.clock.advance(1_000);
      await scanned;
      expect(armed).toBe(false);
      if (when === 'after the scan') expect(await b.engine.scanner.folderTrust(b.path)).toBe('ok');
      expect(await w.settle(10_000)).toBe(true);
      const expected = Object.fromEntries([...ten.slice(6), ...edits]);
      expect(a.fs.userFiles(a.path)).toEqual(expected);
      expect(b.fs.userFiles(b.path)).toEqual(expected);
      expect(b.engine.missingFolders()).toEqual([]);
      expect(tombstones).toEqual([]);
    },
    60_000,
  );
});

/** The watches the device's engine asks its host for from its next start on. */
function watchesAsked(d: Device): Array<{ folderPath: string; createMissing?: boolean }> {
  const asked: Array<{ folderPath: string; createMissing?: boolean }> = [];
  d.fs.watchFolder = (req: { folderPath: string; createMissing?: boolean }) => void asked.push(req);
  return asked;
}

describe('a program started while its folder is away', () => {
  it.each([
    ['its web storage kept', false],
    // The page's database is gone (its other web storage kept), and with it the index: it knows no files now.
    ['its folder index lost', true],
  ])('asks the host not to make the folder again, writes nothing there, and resumes and is watched once it is back (%s)', async (_what, indexLost) => {
    const w = makeWorld();
    const { a, b } = w;
    for (const [p, text] of FILES.slice(0, 10)) a.fs.put(a.path, p, text);
    a.bind();
    b.bind();
    w.connect();
    expect(await w.settle(120_000)).toBe(true);
    const held = b.fs.vanish(b.path);
    await w.clock.advance(5_000);
    if (indexLost) b.records = new MemoryIndexRecords();
    const watched = watchesAsked(b);
    b.restart();
    await w.clock.advance(600_000);
    expect(watched.length).toBeGreaterThan(0);
    expect(watched.filter((r) => r.createMissing !== false)).toEqual([]);
    expect(b.fs.missing.has(b.path)).toBe(true);
    expect(Object.keys(a.fs.userFiles(a.path))).toHaveLength(10);
    const askedWhileAway = watched.length;
    b.fs.reappear(b.path, held);
    a.fs.put(a.path, 'after.txt', 'made while B was away');
    expect(await w.settle(300_000)).toBe(true);
    expect(Object.keys(b.fs.userFiles(b.path))).toHaveLength(11);
    // Back: the watch the host could not set up while it was away is asked for again.
    expect(watched.slice(askedWhileAway)).toContainEqual({ folderPath: b.path, createMissing: false });
  }, 60_000);

  it('a folder bound here for the first time is made when missing', () => {
    const w = makeWorld();
    const watched = watchesAsked(w.b);
    w.b.restart();
    w.b.bind();
    expect(watched[0]).toEqual({ folderPath: w.b.path, createMissing: true });
  });
});

describe('the marker comes back only where the folder is the one the index describes', () => {
  const scanner = async (listing: Array<[string, string]>, indexed: Array<[string, string]>) => {
    const w = makeWorld();
    const { b } = w;
    for (const [p, text] of indexed) b.fs.put(b.path, p, text);
    b.bind();
    await w.clock.advance(5_000);
    await b.engine.getLocalManifest(ID_A, 7);
    b.fs.vanish(b.path, 'empty folder');
    for (const [p, text] of listing) b.fs.put(b.path, p, text);
    const files = await b.fs.getFiles(b.path, { includeTrash: true });
    return b.engine.scanner.shouldRestoreMarker(b.path, files);
  };
  const ten = Array.from({ length: 10 }, (_, i) => [`f${i}.txt`, `file ${i}`] as [string, string]);

  it.each<[string, Array<[string, string]>, boolean]>([
    ['an empty folder where ten files were', [], false],
    ['one stray file', [['notes.txt', 'something else']], false],
    ['our own state file and trash only', [['.nuvok-index.json', '{"version":2,"entries":{}}'], ['.nuvok-trash/x.txt', 'old']], false],
    ['two of ten files, the others gone', ten.slice(0, 2), false],
    ['the ten files under other contents', ten.map(([p]) => [p, 'other'] as [string, string]), false],
    ['eight of the ten files as recorded', ten.slice(0, 8), true],
    ['all ten files and some new ones', [...ten, ['new.txt', 'new']], true],
  ])('%s', async (_what, listing, restores) => {
    expect(await scanner(listing, ten)).toBe(restores);
  });

  it('an empty folder is trusted when the index knows of no file in it', async () => {
    expect(await scanner([], [])).toBe(true);
  });
});

describe('the record of partial files while a folder is away', () => {
  it('keeps a partial file on record when its removal happened in a folder that was away, so the sweep finds it once the folder is back', async () => {
    const clock = new FakeClock();
    let away = false;
    const parts = new PartialFiles({ kv: new MemoryKv(), clock, logger: new RecordingLogger(), isAway: () => away });
    parts.note('/f', 'a.txt');
    away = true;
    parts.done('/f', 'a.txt');
    const fs = new MemoryFs(clock.now);
    await clock.advance(PARTIAL_MAX_AGE_MS + 1);
    await parts.sweep(fs, '/f', () => false);
    expect(parts.snapshot('/f')).toHaveProperty('a.txt');
    away = false;
    fs.put('/f', 'a.txt.nuvok-part', 'left over');
    await parts.sweep(fs, '/f', () => false);
    expect(fs.has('/f', 'a.txt.nuvok-part')).toBe(false);
    expect(parts.snapshot('/f')).toBeUndefined();
  });
});

describe('a folder that comes back over a mount point that took a newer version meanwhile', () => {
  it('the older copy found again is no edit: the newer version stays on both devices, replacing the older as any edit does', async () => {
    const w = makeWorld();
    const { a, b } = w;
    a.fs.put(a.path, 'docs/report.txt', 'first version', w.clock.now() - 600_000);
    a.bind();
    b.bind();
    w.connect();
    expect(await w.settle(120_000)).toBe(true);
    await w.clock.advance(60_000);
    // B's drive goes and B restarts without its web storage: nothing on
    // record tells it the empty mount point is not its folder.
    const held = b.fs.vanish(b.path, 'empty folder');
    b.restart({ loseStorage: true });
    await w.clock.advance(120_000);
    // A saves a newer version, which B takes into the mount point.
    a.fs.put(a.path, 'docs/report.txt', 'second version, newer');
    await w.clock.advance(120_000);
    expect(b.fs.userFiles(b.path)['docs/report.txt']).toBe('second version, newer');
    // The real folder comes back, holding the older version.
    b.fs.reappear(b.path, held);
    await w.clock.advance(120_000);
    expect(await w.settle(600_000)).toBe(true);
    expect(a.fs.userFiles(a.path)['docs/report.txt']).toBe('second version, newer');
    expect(b.fs.userFiles(b.path)['docs/report.txt']).toBe('second version, newer');
    expect(trashed(a)).toEqual([]);
    // The drive's own record says the older version is what A's edit came after: it is replaced as any edited file is.
  }, 60_000);
});

describe('a drive mounted again over the mount point that was taken for its folder after web storage was lost', () => {
  it('an edit the drive holds is judged against what the folder held, not what the mount point took: the later edit wins on both devices and the other is kept in a trash', async () => {
    const w = makeWorld();
    const { a, b } = w;
    a.fs.put(a.path, 'doc.txt', 'first version', w.clock.now() - 600_000);
    a.bind();
    b.bind();
    w.connect();
    expect(await w.settle(120_000)).toBe(true);
    await w.clock.advance(60_000);
    // B's drive goes and B restarts without its web storage; the drive's
    // file is edited elsewhere meanwhile, before A's user edits it too.
    const held = b.fs.vanish(b.path, 'empty folder');
    b.restart({ loseStorage: true });
    await w.clock.advance(60_000);
    held.set('doc.txt', { data: new TextEncoder().encode("edited on B's drive"), mtime: b.fs.now() });
    await w.clock.advance(60_000);
    a.fs.put(a.path, 'doc.txt', 'edited on A, later');
    await w.clock.advance(120_000);
    expect(b.fs.userFiles(b.path)['doc.txt']).toBe('edited on A, later');
    b.fs.reappear(b.path, held);
    await w.clock.advance(120_000);
    expect(await w.settle(600_000)).toBe(true);
    expect(a.fs.userFiles(a.path)['doc.txt']).toBe('edited on A, later');
    expect(b.fs.userFiles(b.path)['doc.txt']).toBe('edited on A, later');
    // B's edit, which no device holds any more, is kept in B's trash.
    expect(trashed(b).map((p) => b.fs.text(b.path, p))).toContain("edited on B's drive");
  }, 60_000);

  it("keeps the drive's own state file while the drive cannot be listed, so a deletion made on the drive meanwhile is still told once it can be", async () => {
    const w = makeWorld();
    const { a, b } = w;
    a.fs.put(a.path, 'doc.txt', 'first version', w.clock.now() - 600_000);
    a.fs.put(a.path, 'other.txt', 'another file', w.clock.now() - 600_000);
    a.bind();
    b.bind();
    w.connect();
    expect(await w.settle(120_000)).toBe(true);
    await w.clock.advance(60_000);
    // B's drive goes, B restarts without its web storage and takes the empty
    // mount point for its folder; B's user deletes doc.txt on the drive meanwhile.
    const held = b.fs.vanish(b.path, 'empty folder');
    b.restart({ loseStorage: true });
    held.delete('doc.txt');
    await w.clock.advance(120_000);
    expect(b.fs.userFiles(b.path)['doc.txt']).toBe('first version');
    // The drive is back but cannot be listed for a while; B's index (the mount point's) keeps changing.
    b.fs.fault = (op) => (op === 'getFiles' ? 'reject' : undefined);
    b.fs.reappear(b.path, held);
    a.fs.put(a.path, 'new.txt', 'made while B cannot list its folder');
    await w.clock.advance(120_000);
    b.fs.fault = () => undefined;
    await w.clock.advance(120_000);
    expect(await w.settle(600_000)).toBe(true);
    expect(b.fs.userFiles(b.path)['doc.txt']).toBeUndefined();
    expect(a.fs.userFiles(a.path)['doc.txt']).toBeUndefined();
    expect(trashed(a).map((p) => a.fs.text(a.path, p))).toContain('first version');
  }, 60_000);
});

describe('a folder whose files were all deleted goes away, leaving an empty mount point', () => {
  it('the mount point is not taken for it: no marker, no download there, and once the drive is back nothing is deleted anywhere', async () => {
    const w = makeWorld();
    const { a, b } = w;
    a.fs.put(a.path, 'old.txt', 'soon deleted', w.clock.now() - 600_000);
    a.bind();
    b.bind();
    w.connect();
    expect(await w.settle(120_000)).toBe(true);
    b.fs.remove(b.path, 'old.txt');
    expect(await w.settle(120_000)).toBe(true);
    expect(a.fs.userFiles(a.path)).toEqual({});
    const missing: boolean[] = [];
    b.engine.onFolderHealth = (_path, ok) => missing.push(!ok);
    const tombstones = recordTombstones(b);

    // Nothing live is known of B's folder, only that its one file was deleted.
    const held = b.fs.vanish(b.path, 'empty folder');
    await w.clock.advance(30_000);
    a.fs.put(a.path, 'new.txt', 'made while B was away');
    await w.clock.advance(600_000);
    expect(b.fs.paths(b.path)).toEqual([]);
    expect(missing[0]).toBe(true);

    b.fs.reappear(b.path, held);
    expect(await w.settle(600_000)).toBe(true);
    expect(a.fs.userFiles(a.path)).toEqual({ 'new.txt': 'made while B was away' });
    expect(b.fs.userFiles(b.path)).toEqual({ 'new.txt': 'made while B was away' });
    expect(tombstones).not.toContain('new.txt');
    // A's trash holds only the file B's user deleted.
    expect(trashed(a).map((p) => a.fs.text(a.path, p))).toEqual(['soon deleted']);
  }, 60_000);
});

describe('a download whose folder goes away just before its partial file is renamed into place', () => {
  it('keeps the partial file on record, so it is removed once the folder is back and the file is no longer wanted', async () => {
    // B's host renames (no one-call placement); its drive goes right before the rename, leaving an empty mount point.
    let held: ReturnType<MemoryFs['vanish']> | undefined;
    const w = makeWorld(Math.random, (fs) => ({
      ...without(fs),
      renameFile: async (req: RenameRequest) => {
        if (!held && req.fromRelativePath === 'photos/f.jpg.nuvok-part') held = fs.vanish(req.folderPath, 'empty folder');
        return fs.renameFile(req);
      },
    }));
    const { a, b } = w;
    a.fs.put(a.path, 'a.txt', 'settled first');
    a.bind();
    b.bind();
    w.connect();
    expect(await w.settle(120_000)).toBe(true);
    a.fs.put(a.path, 'photos/f.jpg', 'x'.repeat(70_000));
    await w.clock.advance(60_000);
    expect(held?.has('photos/f.jpg.nuvok-part')).toBe(true);
    // A's user deletes the file meanwhile: the download is no longer wanted.
    a.fs.remove(a.path, 'photos/f.jpg');
    await w.clock.advance(HOUR_MS);
    b.fs.reappear(b.path, held!);
    expect(await w.settle(600_000)).toBe(true);
    // Left in the folder that was away: the day-old sweep removes it.
    await w.clock.advance(PARTIAL_MAX_AGE_MS + HOUR_MS);
    expect(b.fs.paths(b.path).filter((p) => p.endsWith('.nuvok-part'))).toEqual([]);
  }, 60_000);
});

describe("a download's copy into place that lands in an empty mount point just after the drive goes", () => {
  it('the file it just wrote is no evidence that the mount point is the folder: no marker there, and no version is lost once the drive is back', async () => {
    // B's host cannot rename: a download is copied into place. Its drive goes right before the copy's first write.
    let held: ReturnType<MemoryFs['vanish']> | undefined;
    let armed = false;
    const w = makeWorld(Math.random, (fs) => ({
      ...without(fs, 'renameFile'),
      writeFileChunk: async (req) => {
        if (armed && !held && req.relativePath === 'a.txt') held = fs.vanish(req.folderPath, 'empty folder');
        return fs.writeFileChunk(req);
      },
    }));
    const { a, b } = w;
    a.fs.put(a.path, 'a.txt', 'first version', w.clock.now() - 600_000);
    a.bind();
    b.bind();
    w.connect();
    expect(await w.settle(120_000)).toBe(true);
    armed = true;
    a.fs.put(a.path, 'a.txt', 'second version');
    await w.clock.advance(60_000);
    expect(held).toBeDefined();
    // A's user edits the file again while B's drive is away.
    a.fs.put(a.path, 'a.txt', 'third version');
    await w.clock.advance(HOUR_MS);
    expect(b.fs.has(b.path, 'Nu-Vok (do not delete).txt')).toBe(false);
    b.fs.reappear(b.path, held!);
    expect(await w.settle(600_000)).toBe(true);
    expect(a.fs.userFiles(a.path)).toEqual({ 'a.txt': 'third version' });
    expect(b.fs.userFiles(b.path)).toEqual({ 'a.txt': 'third version' });
  }, 60_000);

  it.each([
    ['keeps a trash', {}],
    ['keeps no trash', DEFAULT_SETTINGS],
  ] as const)('a new file it wrote there is no file of the folder (%s): once the drive is back nothing is deleted anywhere', async (_name, settings) => {
    let held: ReturnType<MemoryFs['vanish']> | undefined;
    const w = makeWorld(Math.random, (fs) => ({
      ...without(fs, 'renameFile'),
      writeFileChunk: async (req) => {
        if (!held && req.relativePath === 'new.txt') held = fs.vanish(req.folderPath, 'empty folder');
        return fs.writeFileChunk(req);
      },
    }));
    const { a, b } = w;
    a.fs.put(a.path, 'a.txt', 'first version', w.clock.now() - 600_000);
    a.bind('send_receive', settings);
    b.bind('send_receive', settings);
    w.connect();
    expect(await w.settle(120_000)).toBe(true);
    a.fs.put(a.path, 'new.txt', 'a new file of A');
    await w.clock.advance(60_000);
    expect(held).toBeDefined();
    b.fs.reappear(b.path, held!);
    expect(await w.settle(600_000)).toBe(true);
    expect(a.fs.userFiles(a.path)).toEqual({ 'a.txt': 'first version', 'new.txt': 'a new file of A' });
    expect(b.fs.userFiles(b.path)).toEqual(a.fs.userFiles(a.path));
  }, 60_000);

  it('a file it put in the folder itself, which the user deletes while the drive is not ready just after, stays deleted once the drive is', async () => {
    const { w, a, b } = await filesSynced();
    a.fs.put(a.path, 'new.txt', 'a new file of A');
    await w.clock.runUntil(() => b.fs.has(b.path, 'new.txt'), 30_000, 1);
    // Gone before any scan of B's looked at the folder again (its own write's change is no reason to).
    await w.clock.advance(OWN_WRITE_CONFIRM_MS + 50);
    b.fs.offline.add(b.path);
    await w.clock.advance(5_000);
    b.fs.remove(b.path, 'new.txt');
    await w.clock.advance(5_000);
    b.fs.offline.delete(b.path);
    expect(await w.settle(120_000)).toBe(true);
    expect(a.fs.has(a.path, 'new.txt')).toBe(false);
    expect(b.fs.has(b.path, 'new.txt')).toBe(false);
  }, 60_000);
});
