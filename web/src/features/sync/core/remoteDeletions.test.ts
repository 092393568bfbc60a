import { describe, expect, it } from 'vitest';
import { FolderScanner } from './folderScanner';
import { IndexStore } from './indexStore';
import { manifestDigest } from './manifestDigest';
import { applyRemoteDeletions } from './remoteDeletions';
import { FakeClock } from '../../../shared/testing/fakeClock';
import { MemoryFs, sha256Hex } from './testing/memoryFs';
import { MemoryKv } from './testing/memoryKv';
import { MemoryIndexRecords } from './testing/memoryIndexRecords';
import { RecordingLogger } from '../../../shared/testing/recordingLogger';
import { isoAt } from './time';
import type { ManifestEntry } from './types';

const F = '/f';

async function setup() {
  const clock = new FakeClock();
  const fs = new MemoryFs(clock.now);
  const logger = new RecordingLogger();
  const store = new IndexStore({ fs, kv: new MemoryKv(), records: new MemoryIndexRecords(), logger, clock });
  const scanner = new FolderScanner({ fs, store, logger, clock });
  fs.put(F, 'Nu-Vok (do not delete).txt', '{}');
  const deps = {
    fs,
    store,
    scanner,
    logger,
    clock,
    getLocalManifest: () => scanner.buildLocalManifest(F),
    untrustedWarnedAt: new Map<string, number>(),
  };
  const downloading = new Set<string>();
  const apply = (remote: ManifestEntry[], trash: number | null = 0) => {
    scanner.invalidate(F);
    return applyRemoteDeletions({ ...deps, downloadingInto: (p) => downloading.has(p) }, 'PEER', 7, F, remote, trash);
  };
  return { clock, fs, logger, store, scanner, apply, downloading };
}

const tomb = (id: string, content: string, deletedAt: string): ManifestEntry => ({
  id,
  name: id,
  size: content.length,
  hash: sha256Hex(content),
  updatedAt: deletedAt,
  deleted: true,
  deletedAt,
});

describe('applyRemoteDeletions', () => {
  it('records a deletion of a file never seen here, and the next manifest carries it', async () => {
    const { apply, scanner } = await setup();
    expect(await apply([tomb('never.txt', 'x', '2025-01-01T00:00:00.000Z')])).toBe(false);
    scanner.invalidate(F);
    expect((await scanner.buildLocalManifest(F))[0]).toMatchObject({ id: 'never.txt', deleted: true, deletedAt: '2025-01-01T00:00:00.000Z' });
  });

  it('keeps a file the peer deleted while the trash cannot take it, and moves it once it can', async () => {
    const { fs, apply, scanner, clock } = await setup();
    fs.put(F, 'a.txt', 'aaa', clock.now() - 60_000);
    await scanner.buildLocalManifest(F);
    let broken = true;
    fs.fault = (op, _f, rel) => (broken && rel.startsWith('.nuvok-trash/') && op !== 'readFileChunk' ? 'reject' : broken && op === 'renameFile' ? 'reject' : undefined);
    expect(await apply([tomb('a.txt', 'aaa', isoAt(clock.now()))])).toBe(false);
    expect(fs.text(F, 'a.txt')).toBe('aaa');
    broken = false;
    expect(await apply([tomb('a.txt', 'aaa', isoAt(clock.now()))])).toBe(true);
    expect(fs.paths(F).filter((p) => p.startsWith('.nuvok-trash/')).map((p) => fs.text(F, p))).toEqual(['aaa']);
  });

  it('moves a file deleted by the peer into the trash, or deletes it when no trash is kept', async () => {
    const { fs, apply, scanner, clock } = await setup();
    fs.put(F, 'a.txt', 'aaa', clock.now() - 60_000);
    fs.put(F, 'b.txt', 'bbb', clock.now() - 60_000);
    await scanner.buildLocalManifest(F);
    const later = isoAt(clock.now());
    expect(await apply([tomb('a.txt', 'aaa', later)], 0)).toBe(true);
    expect(await apply([tomb('b.txt', 'bbb', later)], null)).toBe(true);
    expect(fs.paths(F).filter((p) => !p.startsWith('Nu-Vok') && !p.startsWith('.nuvok-index'))).toEqual(['.nuvok-trash/a~20250102-030405.txt']);
  });

  // A download of a newer version is being put in place there (copied, on a host without rename): the deletion waits for the next manifest.
  it.each([
    ['keeps a trash', 0],
    ['keeps no trash', null],
  ] as const)('leaves a file alone while a download into its path is under way (a folder that %s)', async (_name, trash) => {
    const { fs, apply, scanner, clock, store, downloading } = await setup();
    fs.put(F, 'a.txt', 'aaa', clock.now() - 60_000);
    await scanner.buildLocalManifest(F);
    downloading.add('a.txt');
    expect(await apply([tomb('a.txt', 'aaa', isoAt(clock.now()))], trash)).toBe(false);
    expect(fs.paths(F).filter((p) => !p.startsWith('Nu-Vok') && !p.startsWith('.nuvok-index'))).toEqual(['a.txt']);
    expect(store.load(F).get('a.txt')?.deleted).not.toBe(true);
    downloading.clear();
    expect(await apply([tomb('a.txt', 'aaa', isoAt(clock.now()))], trash)).toBe(true);
  });

  it('keeps a file edited or revived here after the deletion', async () => {
    const { fs, apply, scanner, clock, logger, store } = await setup();
    const t0 = clock.now();
    fs.put(F, 'edited.txt', 'new content', t0 + 900);
    fs.put(F, 'revived.txt', 'same', t0);
    await scanner.buildLocalManifest(F);
    fs.remove(F, 'revived.txt');
    scanner.invalidate(F);
    await scanner.buildLocalManifest(F);
    await clock.advance(1000);
    fs.put(F, 'revived.txt', 'same', t0);
    const deletedAt = isoAt(t0 + 500);
    expect(await apply([tomb('edited.txt', 'old content', deletedAt), tomb('revived.txt', 'same', deletedAt)])).toBe(false);
    expect(fs.has(F, 'edited.txt') && fs.has(F, 'revived.txt')).toBe(true);
    expect(logger.has('keeping locally-modified edited.txt in folder 7 instead of honouring peer deletion (hash diverged)')).toBe(true);
    expect(store.load(F).get('revived.txt')!.deleted).toBeUndefined();
  });

  it.each([
    ['the tombstone says the peer saw it', { seen: [sha256Hex('version one')] }, undefined, true],
    ['the peer listed it before', {}, [{ id: 'old.txt', name: 'old.txt', size: 11, hash: sha256Hex('version one'), updatedAt: isoAt(0), deleted: false }], true],
    ['the peer never saw it, however old it is', {}, undefined, false],
  ])('removes another version of a file the peer changed and then deleted only when %s', async (_name, extra, previous, gone) => {
    const { fs, scanner, clock, store, logger } = await setup();
    fs.put(F, 'old.txt', 'version one', clock.now() - 60_000);
    await scanner.buildLocalManifest(F);
    const deps = { fs, store, scanner, logger, clock, getLocalManifest: () => scanner.buildLocalManifest(F), untrustedWarnedAt: new Map<string, number>(), previousPeerManifest: previous };
    const removed = await applyRemoteDeletions(deps, 'PEER', 7, F, [{ ...tomb('old.txt', 'version two', isoAt(clock.now() - 1_000)), ...extra }], 0);
    expect(removed).toBe(gone);
    if (gone) {
      expect(fs.text(F, '.nuvok-trash/old~20250102-030405.txt')).toBe('version one');
      expect(store.load(F).get('old.txt')).toMatchObject({ deleted: true, seen: [sha256Hex('version one')] });
    } else {
      expect(fs.text(F, 'old.txt')).toBe('version one');
      expect(logger.has('(hash diverged)')).toBe(true);
    }
  });

  // The peer's manifest deletes a.txt and new.txt; new.txt is put in place here by a download while a.txt's removal waits on the disk.
  it.each([
    ['joins the cached manifest: the deletion is judged against it and applied', false, { onDisk: false, deleted: true }],
    ['is recorded after the cached manifest was dropped: it waits for the next manifest', true, { onDisk: true, deleted: false }],
  ])('a file a download puts in place while earlier deletions wait %s, never left on disk under a tombstone', async (_name, dropCache, want) => {
    const { fs, apply, scanner, store, clock } = await setup();
    fs.put(F, 'a.txt', 'aaa', clock.now() - 60_000);
    await scanner.buildLocalManifest(F);
    fs.sleep = (ms) => new Promise((r) => clock.setTimeout(r, ms));
    fs.latency = (op) => (op === 'renameFile' ? 100 : 0);
    const later = isoAt(clock.now() + 1_000);
    const applying = apply([tomb('a.txt', 'aaa', later), tomb('new.txt', 'fresh', later)]);
    await clock.advance(10);
    const entry: ManifestEntry = { id: 'new.txt', name: 'new.txt', size: 5, hash: sha256Hex('fresh'), updatedAt: isoAt(clock.now() - 5_000), deleted: false };
    fs.put(F, 'new.txt', 'fresh');
    if (dropCache) scanner.invalidate(F);
    store.recordDownloadedFile(F, entry);
    scanner.noteCommitted(F, entry);
    await clock.advance(1_000);
    await applying;
    expect(fs.has(F, 'a.txt')).toBe(false);
    expect({ onDisk: fs.has(F, 'new.txt'), deleted: store.load(F).get('new.txt')?.deleted === true }).toEqual(want);
  });

  it('keeps a file whose content on disk changed since the last scan', async () => {
    const { fs, scanner, clock, logger, store } = await setup();
    fs.put(F, 'a.txt', 'old', clock.now() - 10_000);
    const stale = await scanner.buildLocalManifest(F);
    fs.put(F, 'a.txt', 'changed since scan', clock.now() - 10_000);
    const deps = { fs, store, scanner, logger, clock, getLocalManifest: async () => stale, untrustedWarnedAt: new Map<string, number>() };
    expect(await applyRemoteDeletions(deps, 'PEER', 7, F, [tomb('a.txt', 'old', isoAt(clock.now()))], 0)).toBe(false);
    expect(fs.text(F, 'a.txt')).toBe('changed since scan');
    expect(logger.has('(content diverged)')).toBe(true);
  });

  // The user saves a.txt after the check of its content and just before the file goes.
  it.each([
    ['kept in the trash', 0],
    ['deleted outright', null],
  ])('a user\'s write that lands as a deleted file would be %s stays at its path', async (_name, trash) => {
    const { fs, apply, scanner, clock, logger, store } = await setup();
    fs.put(F, 'a.txt', 'aaa', clock.now() - 60_000);
    await scanner.buildLocalManifest(F);
    let saved = false;
    fs.fault = (op, _f, rel) => {
      if (!saved && rel === 'a.txt' && (op === 'renameFile' || op === 'deleteFile')) {
        saved = true;
        fs.put(F, 'a.txt', 'the user saves');
      }
      return undefined;
    };
    expect(await apply([tomb('a.txt', 'aaa', isoAt(clock.now()))], trash)).toBe(false);
    expect(fs.userFiles(F)).toEqual({ 'a.txt': 'the user saves' });
    expect(fs.paths(F).filter((p) => p.startsWith('.nuvok-trash/'))).toEqual([]);
    expect(store.load(F).get('a.txt')?.deleted).toBeUndefined();
    expect(logger.has('(changed as it was removed)')).toBe(true);
    // Scans look at the path again.
    expect(scanner.holdsPath(F, 'a.txt')).toBe(false);
  });

  // The user saves just before the file is moved aside, and again while the version moved aside is checked.
  it('a save made after a changed file was moved aside stays at its path; the moved version stays in the trash', async () => {
    const { fs, apply, scanner, clock, logger } = await setup();
    fs.put(F, 'a.txt', 'aaa', clock.now() - 60_000);
    await scanner.buildLocalManifest(F);
    let saves = 0;
    fs.fault = (op, _f, rel) => {
      if (saves === 0 && op === 'renameFile' && rel === 'a.txt') fs.put(F, 'a.txt', `save ${++saves}`);
      else if (saves === 1 && op === 'hashFile' && rel.startsWith('.nuvok-trash/')) fs.put(F, 'a.txt', `save ${++saves}`);
      return undefined;
    };
    expect(await apply([tomb('a.txt', 'aaa', isoAt(clock.now()))], 0)).toBe(false);
    expect(saves).toBe(2);
    expect(fs.userFiles(F)).toEqual({ 'a.txt': 'save 2' });
    expect(fs.paths(F).filter((p) => p.startsWith('.nuvok-trash/')).map((p) => fs.text(F, p))).toEqual(['save 1']);
    expect(logger.has('could not be put back over what is at its path now')).toBe(true);
  });

  it('applies nothing to an untrusted folder and warns once a minute', async () => {
    const { fs, apply, logger, clock, store } = await setup();
    fs.put(F, 'a.txt', 'aaa');
    store.save(F, store.load(F).set('a.txt', { name: 'a.txt', size: 3, hash: sha256Hex('aaa'), updatedAt: isoAt(0) }));
    fs.offline.add(F);
    for (let i = 0; i < 3; i++) expect(await apply([tomb('a.txt', 'aaa', isoAt(clock.now()))])).toBe(false);
    await clock.advance(60_000);
    await apply([tomb('a.txt', 'aaa', isoAt(clock.now()))]);
    expect(logger.count('not applying remote deletions in folder 7: local folder is untrusted (missing)')).toBe(2);
    fs.offline.delete(F);
    expect(fs.has(F, 'a.txt')).toBe(true);
  });

  it('ignores tombstones for internal or escaping paths', async () => {
    const { fs, apply } = await setup();
    fs.put(F, '.nuvok-index.json', '{}');
    await apply([tomb('.nuvok-index.json', '{}', isoAt(Date.now())), tomb('../outside.txt', 'x', isoAt(Date.now()))]);
    expect(fs.has(F, '.nuvok-index.json')).toBe(true);
    expect(fs.count('deleteFile')).toBe(0);
  });
});

describe('manifestDigest', () => {
  const entry: ManifestEntry = { id: 'a.txt', name: 'a.txt', hash: 'abc', updatedAt: '2024-01-01T00:00:00.000Z', size: 3, deleted: false };
  it.each([
    [[], '811c9dc5'],
    [[entry], 'a86a327b'],
    [[{ ...entry, deleted: true }], '05eee5c0'],
  ])('digest %#', (manifest, digest) => {
    expect(manifestDigest(manifest as ManifestEntry[])).toBe(digest);
  });
});
