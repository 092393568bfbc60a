import { describe, expect, it } from 'vitest';
import { establishFolderUuid } from './folderIdentity';
import { FolderScanner } from './folderScanner';
import { IndexStore } from './indexStore';
import { isInternalPath } from './internalPaths';
import { FakeClock } from '../../../shared/testing/fakeClock';
import { MemoryFs, sha256Hex } from './testing/memoryFs';
import { MemoryKv } from './testing/memoryKv';
import { MemoryIndexRecords } from './testing/memoryIndexRecords';
import { RecordingLogger } from '../../../shared/testing/recordingLogger';
import { isoAt } from './time';
import { markerText } from './trustMarker';

const F = '/data/Shared';
const MARKER = 'Nu-Vok (do not delete).txt';

function setup() {
  const clock = new FakeClock();
  const fs = new MemoryFs(clock.now);
  const kv = new MemoryKv();
  const logger = new RecordingLogger();
  const store = new IndexStore({ fs, kv, records: new MemoryIndexRecords(), logger, clock });
  const scanner = new FolderScanner({ fs, store, logger, clock });
  const identity = { scanner, store, localId: () => 'DEVICE-1' };
  scanner.onMarkerMissing = async (folder) => {
    await establishFolderUuid(identity, folder, 42, false);
    return (await scanner.folderTrust(folder)) === 'ok';
  };
  const scan = () => {
    scanner.invalidate(F);
    return scanner.buildLocalManifest(F);
  };
  return { clock, fs, kv, logger, store, scanner, identity, scan };
}

describe('trust marker', () => {
  it('has the exact layout', () => {
    const text = markerText({ folderId: 42, folderUuid: 'u-1', createdBy: 'DEV', createdAt: '2025-01-02T03:04:05.000Z' });
    expect(text).toBe(
      'هذا الملف يخص برنامج Nu-Vok للمزامنة — لا تحذفه ولا تنقله ولا تعيد تسميته.\n' +
        'This file belongs to Nu-Vok sync — do not delete, move, or rename it.\n' +
        'It lets Nu-Vok verify the folder is mounted and prevents accidental\n' +
        'mass-deletion when a drive is offline. It never leaves this device.\n' +
        '\n' +
        '{\n  "nuvokFolderMarker": true,\n  "version": 1,\n  "folderId": 42,\n  "folderUuid": "u-1",\n  "createdBy": "DEV",\n  "createdAt": "2025-01-02T03:04:05.000Z"\n}\n',
    );
  });

  it('is restored with the known identity when only the marker was deleted', async () => {
    const { fs, store, scan, clock } = setup();
    store.setFolderUuid(F, 'known-uuid');
    fs.put(F, 'a.txt', 'a');
    await scan();
    fs.remove(F, MARKER);
    await clock.advance(1000);
    const m = await scan();
    expect(m.map((e) => [e.id, e.deleted])).toEqual([['a.txt', false]]);
    const marker = JSON.parse(fs.text(F, MARKER)!.slice(fs.text(F, MARKER)!.lastIndexOf('{')));
    expect(marker).toMatchObject({ folderUuid: 'known-uuid', createdBy: 'DEVICE-1', createdAt: isoAt(clock.now()), folderId: 42 });
  });

  it('is rewritten in full when it holds no JSON, keeping a foreign identity untouched', async () => {
    const { fs, scanner } = setup();
    fs.put(F, MARKER, 'just some words');
    await scanner.ensureFolderMarker(F, 42, 'DEV', 'u-2');
    expect(fs.text(F, MARKER)).toContain('"folderUuid": "u-2"');
    await scanner.ensureFolderMarker(F, 42, 'DEV', 'u-3');
    expect(fs.text(F, MARKER)).toContain('"folderUuid": "u-2"');
    expect(await scanner.readMarkerUuid(F)).toBe('u-2');
  });

  it('is not written at bind into an empty folder whose index remembers files', async () => {
    const { fs, store, identity, scan } = setup();
    store.save(F, store.load(F).set('photo.jpg', { name: 'photo.jpg', size: 3, hash: 'h', updatedAt: isoAt(0) }));
    await establishFolderUuid(identity, F, 42, true);
    expect(fs.has(F, MARKER)).toBe(false);
    const m = await scan();
    expect(m[0]).toMatchObject({ id: 'photo.jpg', deleted: false });
    // A folder that is new and empty for us is anchored at once.
    await establishFolderUuid(identity, '/data/Fresh', 42, true);
    expect(fs.has('/data/Fresh', MARKER)).toBe(true);
  });
});

describe('FolderScanner', () => {
  it('turns a vanished file into a tombstone stamped with the scan time', async () => {
    const { fs, scan, clock } = setup();
    fs.put(F, 'doc.txt', 'v1');
    await scan();
    await clock.advance(5000);
    fs.remove(F, 'doc.txt');
    const m = await scan();
    expect(m).toEqual([{ id: 'doc.txt', name: 'doc.txt', size: 2, hash: expect.any(String), updatedAt: isoAt(clock.now()), deleted: true, deletedAt: isoAt(clock.now()) }]);
  });

  it('dates versions: revived with an old time, content changed in place, ordinary edit, touch', async () => {
    const { fs, scan, clock } = setup();
    const t0 = clock.now();
    fs.put(F, 'back.txt', 'same', t0);
    fs.put(F, 'inplace.txt', 'one', t0);
    fs.put(F, 'edited.txt', 'one', t0);
    fs.put(F, 'touched.txt', 'same', t0);
    const first = await scan();
    await clock.advance(10_000);
    fs.remove(F, 'back.txt');
    await scan();
    await clock.advance(10_000);
    const now = isoAt(clock.now());
    fs.put(F, 'back.txt', 'same', t0);
    fs.put(F, 'inplace.txt', 'two', t0);
    fs.put(F, 'edited.txt', 'two', clock.now() - 1000);
    fs.setMtime(F, 'touched.txt', clock.now());
    const m = Object.fromEntries((await scan()).map((e) => [e.id, e]));
    expect(m['back.txt']).toMatchObject({ updatedAt: now, revivedAt: now, deleted: false });
    expect(m['inplace.txt']).toMatchObject({ updatedAt: now, revivedAt: now });
    expect(m['edited.txt']).toMatchObject({ updatedAt: isoAt(clock.now() - 1000), revivedAt: now });
    expect(m['touched.txt']).toEqual(first.find((e) => e.id === 'touched.txt'));
  });

  it('serves an old copy found again with the history before it: a peer holding that version learns no later one as its past', async () => {
    const { fs, scan, clock } = setup();
    const t0 = clock.now();
    for (const text of ['v1', 'v2', 'v3']) {
      fs.put(F, 'doc.txt', text, clock.now());
      await scan();
      await clock.advance(10_000);
    }
    // The older copy shows again with its own time (a folder back from away).
    fs.put(F, 'doc.txt', 'v1', t0);
    const served = (await scan()).find((e) => e.id === 'doc.txt')!;
    expect(served.hash).toBe(sha256Hex('v1'));
    const peer = setup();
    peer.fs.put(F, 'doc.txt', 'v1', t0);
    await peer.scan();
    peer.store.learnHistory(F, [served]);
    expect(peer.store.load(F).get('doc.txt')!.seen).toEqual([]);
  });

  it('infers no deletion from an offline folder and warns once', async () => {
    const { fs, scan, logger, store } = setup();
    fs.put(F, 'a.txt', 'a');
    await scan();
    fs.offline.add(F);
    const m1 = await scan();
    const m2 = await scan();
    expect(m1).toEqual(m2);
    expect(m1[0]).toMatchObject({ id: 'a.txt', deleted: false });
    expect(store.load(F).get('a.txt')!.deleted).toBeUndefined();
    expect(logger.count('unhealthy (trust=missing) — scan not merged; serving index view')).toBe(1);
  });

  it('forgets a name an older listing gave with U+FFFD once it is left out, spreading no deletion', async () => {
    const { fs, scan, store } = setup();
    fs.put(F, 'caf\uFFFD.txt', 'latin-1 name');
    fs.put(F, 'gone.txt', 'x');
    await scan();
    // Today's listing leaves the name out (its bytes are not UTF-8), and nothing answers to it.
    fs.remove(F, 'caf\uFFFD.txt');
    fs.remove(F, 'gone.txt');
    const m = await scan();
    expect(m.map((e) => [e.id, e.deleted])).toEqual([['gone.txt', true]]);
    expect(store.load(F).has('caf\uFFFD.txt')).toBe(false);
  });

  it('keeps a file the listing dropped while it still answers a read', async () => {
    const { fs, scan, scanner } = setup();
    fs.put(F, 'locked.db', 'data');
    fs.put(F, 'gone.txt', 'x');
    await scan();
    const list = fs.getFiles;
    fs.getFiles = async (folder, opts) => (await list(folder, opts)).filter((f) => f.id !== 'locked.db');
    fs.remove(F, 'gone.txt');
    const m = await scan();
    expect(m.map((e) => [e.id, e.deleted])).toEqual([
      ['locked.db', false],
      ['gone.txt', true],
    ]);
    expect(await scanner.ensureHealthy(F)).toBe(true);
  });

  it('keeps a file missing from the listing whose read fails, and asks for the folder to be looked at again soon', async () => {
    const { fs, scan, scanner, store } = setup();
    const listings: boolean[] = [];
    scanner.onListing = (_folder, ok) => void listings.push(ok);
    fs.put(F, 'gone.txt', 'x');
    await scan();
    fs.remove(F, 'gone.txt');
    fs.fault = (op, _f, rel) => (op === 'readFileChunk' && rel === 'gone.txt' ? 'reject' : undefined);
    await scan();
    expect(store.load(F).get('gone.txt')!.deleted).toBeUndefined();
    expect(listings.slice(-2)).toEqual([true, false]);
    fs.fault = () => undefined;
    await scan();
    expect(store.load(F).get('gone.txt')!.deleted).toBe(true);
    expect(listings.at(-1)).toBe(true);
  });

  it('leaves a path being written into place out of merges, even for a scan already running', async () => {
    const { fs, scan, scanner, store } = setup();
    fs.put(F, 'photo.jpg', 'old version');
    await scan();
    const list = fs.getFiles;
    fs.getFiles = async (folder, opts) => {
      const l = await list(folder, opts);
      scanner.holdPath(F, 'photo.jpg'); // the copy starts while this listing is on its way
      return l;
    };
    fs.put(F, 'photo.jpg', 'half-writ');
    expect((await scan())[0]).toMatchObject({ id: 'photo.jpg', size: 11, deleted: false });
    fs.getFiles = list;
    fs.remove(F, 'photo.jpg');
    expect((await scan())[0]).toMatchObject({ id: 'photo.jpg', deleted: false });
    scanner.releasePath(F, 'photo.jpg');
    expect((await scan())[0]).toMatchObject({ id: 'photo.jpg', deleted: true });
    expect(store.load(F).get('photo.jpg')!.size).toBe(11);
  });

  it.each(['while the listing is taken', 'while a vanished file is read again'])(
    'never turns a download committed %s into a deletion, nor rolls it back',
    async (moment) => {
      const { fs, scan, store, clock } = setup();
      fs.put(F, 'old.txt', 'v1');
      fs.put(F, 'vanishing.txt', 'bye');
      await scan();
      await clock.advance(1000);
      const commit = (id: string, text: string) => {
        fs.put(F, id, text);
        const l = fs.folders.get(F)!.get(id)!;
        store.recordDownloadedFile(F, { id, name: id, size: l.data.length, hash: sha256Hex(l.data), updatedAt: isoAt(clock.now() - 500), deleted: false });
      };
      const commitAll = () => {
        commit('new.txt', 'fresh');
        commit('empty.txt', '');
        commit('old.txt', 'v2');
      };
      fs.remove(F, 'vanishing.txt');
      const list = fs.getFiles;
      const read = fs.readFileChunk;
      let done = false;
      if (moment === 'while the listing is taken') {
        fs.getFiles = async (folder, opts) => {
          const l = await list(folder, opts);
          if (!done) commitAll();
          done = true;
          return l;
        };
      } else {
        fs.readFileChunk = async (req) => {
          if (req.relativePath === 'vanishing.txt' && !done) {
            done = true;
            commitAll();
          }
          return read(req);
        };
      }
      const m = Object.fromEntries((await scan()).map((e) => [e.id, e]));
      expect(m['new.txt']).toMatchObject({ deleted: false, hash: sha256Hex('fresh') });
      expect(m['empty.txt']).toMatchObject({ deleted: false, size: 0 });
      expect(m['old.txt']).toMatchObject({ deleted: false, hash: sha256Hex('v2') });
      expect(m['vanishing.txt']).toMatchObject({ deleted: true });
      for (const id of ['new.txt', 'empty.txt', 'old.txt']) expect(store.load(F).get(id)!.deleted).toBeUndefined();
      fs.getFiles = list;
      fs.readFileChunk = read;
      const again = Object.fromEntries((await scan()).map((e) => [e.id, e]));
      expect(again['old.txt']).toMatchObject({ deleted: false, hash: sha256Hex('v2') });
      expect(again['empty.txt'].deleted).toBe(false);
    },
  );

  it('takes each expected echo once, and a second report of it within two seconds, but no other', async () => {
    const { clock, scanner } = setup();
    scanner.expectEcho(F, 'docs/a.txt');
    scanner.expectEcho(F, 'b.txt');
    scanner.expectEcho(F, 'b.txt');
    expect(scanner.takeEcho(F, 'other.txt')).toBe(false);
    expect(scanner.takeEcho(F, 'a.txt')).toBe(true);
    // The watcher's own event and its listing of a folder it just began to watch.
    await clock.advance(1_999);
    expect(scanner.takeEcho(F, 'a.txt')).toBe(true);
    await clock.advance(1);
    expect(scanner.takeEcho(F, 'a.txt')).toBe(false);
    expect([scanner.takeEcho(F, 'b.txt'), scanner.takeEcho(F, 'b.txt')]).toEqual([true, true]);
    expect(scanner.takeEcho('/elsewhere', 'b.txt')).toBe(false);
  });

  it('shares one listing between concurrent requests', async () => {
    const { fs, scanner } = setup();
    fs.put(F, 'a.txt', 'a');
    const [m1, m2] = await Promise.all([scanner.buildLocalManifest(F), scanner.buildLocalManifest(F)]);
    expect(m1).toBe(m2);
    expect(fs.count('getFiles')).toBe(1);
  });

  it('serves the last manifest when listing fails', async () => {
    const { fs, scan, scanner, logger } = setup();
    fs.put(F, 'a.txt', 'a');
    const good = await scan();
    fs.fault = (op) => (op === 'getFiles' ? 'reject' : undefined);
    fs.remove(F, 'a.txt');
    scanner.invalidate(F);
    expect(await scanner.buildLocalManifest(F)).toEqual(good);
    expect(logger.has('treating as unreadable, no deletions inferred')).toBe(true);
  });

  it.each([
    [MARKER, true],
    ['sub/' + MARKER, true],
    ['big.iso.nuvok-part', true],
    ['.nuvok-index.json', true],
    ['.nuvok-index.json.tmp', true],
    ['sub/.nuvok-index.json.bak', true],
    ['.nuvok-trash', true],
    ['.nuvok-trash/a~20250102-030405.txt', true],
    ['sub/.nuvok-trash/a.txt', false],
    ['.nuvok-index.jsonx', false],
    ['notes.txt', false],
  ])('isInternalPath(%s) is %s', (id, internal) => {
    expect(isInternalPath(id)).toBe(internal);
  });
});

describe('marker reading', () => {
  it('reads the UUID from the last brace', async () => {
    const { fs, scanner } = setup();
    fs.put(F, MARKER, 'text { not json }\n{"folderUuid":"abc"}');
    expect(await scanner.readMarkerUuid(F)).toBe('abc');
    fs.put(F, MARKER, '{"folderUuid":""}');
    expect(await scanner.readMarkerUuid(F)).toBeNull();
  });
});
