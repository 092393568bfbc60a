import { describe, expect, it } from 'vitest';
import { CAP_DELETION_REVIVAL, CAP_DELETION_SEEN } from '../link/messages';
import { sendManifestOver } from '../link/manifestParts';
import type { ChannelMessage } from '../link/messages';
import { STATE_WRITE_MAX_DELAY_MS } from './indexStore';
import type { SyncFs } from './syncFs';
import { MemoryFs, without } from './testing/memoryFs';
import { DEFAULT_SETTINGS, ID_A, ID_B, makeWorld, type World } from './testing/twoDevices';
import type { FolderBinding } from './types';

/** Whatever the trash setting, on every kind of host: one that renames, one that places a file in one call, one that copies. */
const KEEPING_CASES = [['the default settings', DEFAULT_SETTINGS], ['the trash kept for ever', { trashRetentionDays: 0 }]].flatMap(([name, extra]) =>
  (
    [
      ['renames', undefined],
      ['places a file in one call', (fs: MemoryFs) => fs.enableByteChunks()],
      ['copies into place', (fs: MemoryFs) => without(fs, 'renameFile')],
    ] as const
  ).map(([host, wrap]) => [name, host, extra, wrap] as [string, string, Partial<FolderBinding>, ((fs: MemoryFs) => SyncFs) | undefined]),
);

const trashOf = (d: World['a']) => d.fs.paths(d.path).filter((p) => p.startsWith('.nuvok-trash/'));

/** Both devices hold the file, then lose sight of each other. */
async function syncedThenApart(text = 'v1', settings: Partial<FolderBinding> = {}, hostOfB?: (fs: MemoryFs) => SyncFs) {
  const w = makeWorld(Math.random, hostOfB);
  w.a.fs.put(w.a.path, 'notes.txt', text, w.clock.now() - 60_000);
  w.a.bind('send_receive', settings);
  w.b.bind('send_receive', settings);
  w.connect();
  expect(await w.settle()).toBe(true);
  w.a.engine.disconnectPeer(ID_B);
  w.b.engine.disconnectPeer(ID_A);
  await w.clock.advance(5_000);
  return w;
}

/**
 * B's host has no rename, so downloads are copied into place. A's new version
 * reaches B, the copy into place fails, and B's user writes the file: while
 * the download waits to be tried again, or just before the copy's first write
 * (which the host then refuses). `leftUnknown`: just after the failure the
 * target can be neither hashed nor read, so what the copy left is not known.
 */
async function userEditOverHalfCopy(leftUnknown = false, editFirst = false) {
  const w = makeWorld(Math.random, (fs) => without(fs, 'renameFile'));
  w.a.fs.put(w.a.path, 'doc.txt', 'v1', w.clock.now() - 60_000);
  w.a.bind();
  w.b.bind();
  w.connect();
  expect(await w.settle()).toBe(true);
  let failed = false;
  w.b.fs.fault = (op, _f, rel) => {
    if (rel !== 'doc.txt') return undefined;
    if (op === 'writeFileChunk' && !failed) {
      if (editFirst) w.b.fs.put(w.b.path, 'doc.txt', 'B edit');
      return (failed = true), editFirst ? 'reject' : 'false';
    }
    return failed && leftUnknown && (op === 'hashFile' || op === 'readFileChunk') ? 'reject' : undefined;
  };
  w.a.fs.put(w.a.path, 'doc.txt', 'v2 from A');
  await w.clock.runUntil(() => failed, 10_000, 10);
  await w.clock.advance(1_000);
  w.b.fs.fault = () => undefined;
  if (!editFirst) w.b.fs.put(w.b.path, 'doc.txt', 'B edit');
  return w;
}

describe('deletions and edits decided by what each device saw', () => {
  it('a deletion noticed late does not remove an edit the deleting device never saw; the edit comes back to it', async () => {
    const w = await syncedThenApart();
    // B's program is closed: its user deletes the file unseen.
    w.b.fs.folders.get(w.b.path)!.delete('notes.txt');
    await w.clock.advance(10_000);
    // A's user then edits it.
    w.a.fs.put(w.a.path, 'notes.txt', 'v2 from A');
    await w.clock.advance(10_000);
    // B starts again: its scan notices the deletion only now.
    await w.b.engine.notifyFolderChanged(w.b.path);
    w.connect();
    expect(await w.settle(60_000)).toBe(true);
    expect(w.a.fs.text(w.a.path, 'notes.txt')).toBe('v2 from A');
    expect(w.b.fs.text(w.b.path, 'notes.txt')).toBe('v2 from A');
    expect(trashOf(w.a)).toEqual([]);
  });

  it('a device that edited and then deleted a file does not get the older version back from one that missed the edit', async () => {
    const w = await syncedThenApart();
    w.a.fs.put(w.a.path, 'notes.txt', 'v2 from A');
    await w.clock.advance(5_000);
    w.a.fs.remove(w.a.path, 'notes.txt');
    await w.clock.advance(5_000);
    w.connect();
    expect(await w.settle(60_000)).toBe(true);
    expect(w.a.fs.has(w.a.path, 'notes.txt')).toBe(false);
    expect(w.b.fs.has(w.b.path, 'notes.txt')).toBe(false);
    // The version B held is not gone for good.
    expect(trashOf(w.b).map((p) => w.b.fs.text(w.b.path, p))).toEqual(['v1']);
  });

  // B starts again without its web storage while its drive is away, so only the
  // drive's state file knows what B held; the file is deleted meanwhile, on A or
  // on B's drive itself (changed elsewhere). When the drive returns the deletion holds.
  it.each([
    ['made on the other device', 'a', 'b'],
    ['made on the drive that was away', 'b', 'a'],
  ] as const)('a deletion %s while a restarted device had lost its storage and its folder stays when the folder returns', async (_, deleter, keeper) => {
    const w = makeWorld();
    w.a.fs.put(w.a.path, 'gone.txt', 'delete me', w.clock.now() - 60_000);
    w.a.fs.put(w.a.path, 'kept.txt', 'keep me', w.clock.now() - 60_000);
    w.a.bind();
    w.b.bind();
    w.connect();
    expect(await w.settle()).toBe(true);
    w.b.fs.offline.add(w.b.path);
    w.b.restart({ loseStorage: true });
    await w.clock.advance(10_000);
    w[deleter].fs.remove(w[deleter].path, 'gone.txt');
    await w.clock.advance(10_000);
    w.b.fs.offline.delete(w.b.path);
    // Well past the periodic resync and a deep rescan.
    await w.clock.advance(1_000_000);
    expect(await w.settle(60_000)).toBe(true);
    expect(w.a.fs.userFiles(w.a.path)).toEqual({ 'kept.txt': 'keep me' });
    expect(w.b.fs.userFiles(w.b.path)).toEqual({ 'kept.txt': 'keep me' });
    expect(trashOf(w[keeper]).map((p) => w[keeper].fs.text(w[keeper].path, p))).toEqual(['delete me']);
  }, 30_000);

  it.each([
    ['a new file written', 'v2, new on B'],
    ['the deleted version put back', 'v1'],
  ])('%s over a deletion and then deleted by a device with a slower clock stays deleted', async (_name, text) => {
    // B's clock runs 20 s ahead of A's: B's times for the same moment are later.
    const w = makeWorld(Math.random, undefined, 20_000);
    w.a.fs.put(w.a.path, 'notes.txt', 'v1', w.clock.now() - 60_000);
    w.a.bind();
    w.b.bind();
    w.connect();
    expect(await w.settle()).toBe(true);
    w.b.fs.remove(w.b.path, 'notes.txt');
    expect(await w.settle()).toBe(true);
    // B's user writes the file at the deleted path; A gets it, and A's user deletes it.
    w.b.fs.put(w.b.path, 'notes.txt', text);
    expect(await w.settle()).toBe(true);
    expect(w.a.fs.text(w.a.path, 'notes.txt')).toBe(text);
    w.a.fs.remove(w.a.path, 'notes.txt');
    expect(await w.settle(60_000)).toBe(true);
    expect(w.a.fs.has(w.a.path, 'notes.txt')).toBe(false);
    expect(w.b.fs.has(w.b.path, 'notes.txt')).toBe(false);
    expect(trashOf(w.b).map((p) => w.b.fs.text(w.b.path, p))).toContain(text);
  });

  it.each(KEEPING_CASES)('a pull that replaces a version no other device holds keeps that version in the trash (%s, a host that %s)', async (_settings, _host, extra, hostOfB) => {
    const w = await syncedThenApart('v1', extra, hostOfB);
    const kept: string[] = [];
    w.b.engine.onVersionKept = (folder, path, trashPath) => kept.push(`${folder} ${path} ${trashPath}`);
    w.b.fs.put(w.b.path, 'notes.txt', 'offline edit on B');
    await w.clock.advance(5_000);
    w.a.fs.put(w.a.path, 'notes.txt', 'later offline edit on A');
    await w.clock.advance(5_000);
    w.connect();
    expect(await w.settle(60_000)).toBe(true);
    // The later edit wins, as written; the other is not lost, and its user is told where it is.
    expect(w.b.fs.text(w.b.path, 'notes.txt')).toBe('later offline edit on A');
    expect(trashOf(w.b).map((p) => w.b.fs.text(w.b.path, p))).toEqual(['offline edit on B']);
    expect(kept).toEqual([`${w.b.path} notes.txt ${trashOf(w.b)[0]}`]);
    expect(w.b.logger.has('kept in the trash')).toBe(true);
    // A version a peer listed is replaced without a copy.
    await w.clock.advance(5_000);
    w.a.fs.put(w.a.path, 'notes.txt', 'A again');
    expect(await w.settle(60_000)).toBe(true);
    expect(trashOf(w.b)).toHaveLength(1);
    expect(trashOf(w.a)).toEqual([]);
    expect(kept).toHaveLength(1);
  });

  it.each([
    ['keeps no trash: 30 days', DEFAULT_SETTINGS, 29, 31],
    ['keeps its trash 7 days: 7 days', { trashRetentionDays: 7 }, 6, 8],
    ['keeps its trash for ever: for ever', { trashRetentionDays: 0 }, 3_000, null],
  ] as const)('a version kept that way leaves the trash of a folder that %s', async (_name, settings, staysAfter, goneAfter) => {
    const w = await syncedThenApart('v1', settings);
    w.b.fs.put(w.b.path, 'notes.txt', 'offline edit on B');
    await w.clock.advance(5_000);
    w.a.fs.put(w.a.path, 'notes.txt', 'later offline edit on A');
    w.connect();
    expect(await w.settle(60_000)).toBe(true);
    expect(trashOf(w.b)).toHaveLength(1);
    const start = w.clock.now();
    const sweepAfter = async (days: number) => {
      w.clock.current = start + days * 86_400_000;
      await w.b.engine.runTrashSweep();
      return trashOf(w.b).length;
    };
    expect(await sweepAfter(staysAfter)).toBe(1);
    if (goneAfter !== null) expect(await sweepAfter(goneAfter)).toBe(0);
  });

  it.each(['the channel drops', 'the program restarts', 'the program restarts without its web storage'])('a partial file of a download given up for good does not stay when %s mid-download', async (how) => {
    const w = makeWorld();
    w.a.fs.put(w.a.path, 'big.bin', new Uint8Array(8 * 65_536).fill(5));
    w.a.bind();
    w.b.bind();
    let chunks = 0;
    w.net.lose = (data) => data.includes('"chunk_data"') && ++chunks >= 3;
    w.connect();
    await w.clock.runUntil(() => chunks >= 3, 10_000, 10);
    const parts = () => w.b.fs.paths(w.b.path).filter((p) => p.endsWith('.nuvok-part'));
    expect(parts()).toEqual(['big.bin.nuvok-part']);
    if (how === 'the channel drops') w.net.dropAll();
    else if (how === 'the program restarts') w.b.restart();
    else {
      // The folder's state file has been written since the download began.
      await w.clock.advance(STATE_WRITE_MAX_DELAY_MS);
      w.b.restart({ loseStorage: true });
    }
    // The file is deleted on A before B can finish it.
    w.a.fs.remove(w.a.path, 'big.bin');
    w.net.lose = () => false;
    expect(await w.settle(60_000)).toBe(true);
    await w.clock.advance(25 * 3_600_000);
    expect(parts()).toEqual([]);
    expect(w.b.fs.has(w.b.path, 'big.bin')).toBe(false);
  }, 30_000);

  it('a pull does not replace a local version it cannot check or cannot copy into the trash', async () => {
    const w = await syncedThenApart();
    w.a.fs.put(w.a.path, 'notes.txt', 'offline edit on A');
    await w.clock.advance(5_000);
    w.b.fs.put(w.b.path, 'notes.txt', 'later offline edit on B');
    await w.clock.advance(5_000);
    // A's file cannot be hashed and reads as nothing for a while.
    let troubled = true;
    w.a.fs.fault = (op, _f, rel) => (troubled && rel === 'notes.txt' ? (op === 'hashFile' ? 'reject' : op === 'readFileChunk' ? 'null' : undefined) : undefined);
    w.connect();
    await w.clock.advance(30_000);
    expect(w.a.fs.text(w.a.path, 'notes.txt')).toBe('offline edit on A');
    troubled = false;
    expect(await w.settle(300_000)).toBe(true);
    expect(w.a.fs.text(w.a.path, 'notes.txt')).toBe('later offline edit on B');
    expect(trashOf(w.a).map((p) => w.a.fs.text(w.a.path, p))).toEqual(['offline edit on A']);
  }, 30_000);

  it.each([
    ['known: the edit stays and spreads', false, false, 'B edit', []],
    ['not known: the edit goes to the trash, not away', true, false, 'v2 from A', ['B edit']],
    ['nothing (the edit came just before the first write): the edit is not taken for the copy', false, true, 'v2 from A', ['B edit']],
  ])('a user\'s edit over a file a download left half-copied is not lost when the download is tried again; what the copy left %s', async (_name, leftUnknown, editFirst, kept, trashed) => {
    const w = await userEditOverHalfCopy(leftUnknown, editFirst);
    expect(await w.settle(300_000)).toBe(true);
    expect(w.b.fs.text(w.b.path, 'doc.txt')).toBe(kept);
    expect(w.a.fs.text(w.a.path, 'doc.txt')).toBe(kept);
    expect(trashOf(w.b).map((p) => w.b.fs.text(w.b.path, p))).toEqual(trashed);
  }, 30_000);

  it('a user\'s new file is not replaced when a copy into place that had left nothing there is tried again', async () => {
    // B's host has no rename: downloads are copied into place.
    const w = makeWorld(Math.random, (fs) => without(fs, 'renameFile'));
    w.a.bind();
    w.b.bind();
    w.connect();
    expect(await w.settle()).toBe(true);
    // The verified partial file cannot be read once: the copy stops before it writes anything.
    let failed = false;
    w.b.fs.fault = (op, _f, rel) => (op === 'readFileChunk' && rel === 'doc.txt.nuvok-part' && !failed ? ((failed = true), 'reject') : undefined);
    w.a.fs.put(w.a.path, 'doc.txt', 'new on A');
    await w.clock.runUntil(() => failed, 10_000, 10);
    await w.clock.advance(1_000);
    expect(w.b.fs.has(w.b.path, 'doc.txt')).toBe(false);
    // B's user makes a file of that name while the download waits to be tried again.
    w.b.fs.put(w.b.path, 'doc.txt', 'B edit');
    expect(await w.settle(300_000)).toBe(true);
    expect(w.b.fs.text(w.b.path, 'doc.txt')).toBe('B edit');
    expect(w.a.fs.text(w.a.path, 'doc.txt')).toBe('B edit');
  }, 30_000);

  it('a user\'s write while a finished download is being checked is not replaced by that download', async () => {
    const w = makeWorld();
    w.a.fs.put(w.a.path, 'doc.txt', 'v1', w.clock.now() - 60_000);
    w.a.bind();
    w.b.bind();
    w.connect();
    expect(await w.settle()).toBe(true);
    // On B the finished download's own hash is slow: its target was looked at first.
    let hashes = 0;
    w.b.fs.sleep = (ms) => new Promise((r) => void w.clock.setTimeout(r, ms));
    w.b.fs.latency = (op) => (op === 'hashFile' && ++hashes === 2 ? 1_000 : 0);
    w.a.fs.put(w.a.path, 'doc.txt', 'v2 from A');
    await w.clock.runUntil(() => hashes >= 2, 10_000, 10);
    await w.clock.advance(990);
    w.b.fs.put(w.b.path, 'doc.txt', 'B edit');
    expect(await w.settle(300_000)).toBe(true);
    expect(w.b.fs.text(w.b.path, 'doc.txt')).toBe('B edit');
    expect(w.a.fs.text(w.a.path, 'doc.txt')).toBe('B edit');
  }, 30_000);

  it('a user\'s write while the partial file is read for its copy into place is not replaced by that download', async () => {
    // B's host has no rename: downloads are copied into place. B's user saves the file just as the copy's first slice has been read.
    let armed = false;
    let saved = false;
    const w = makeWorld(Math.random, (fs) => ({
      ...without(fs, 'renameFile'),
      readFileChunk: async (req) => {
        const slice = await fs.readFileChunk(req);
        if (armed && !saved && req.relativePath === 'doc.txt.nuvok-part' && req.size > 1) {
          saved = true;
          fs.put(req.folderPath, 'doc.txt', 'B edit');
        }
        return slice;
      },
    }));
    w.a.fs.put(w.a.path, 'doc.txt', 'v1', w.clock.now() - 60_000);
    w.a.bind();
    w.b.bind();
    w.connect();
    expect(await w.settle()).toBe(true);
    armed = true;
    w.a.fs.put(w.a.path, 'doc.txt', 'v2 from A');
    expect(await w.clock.runUntil(() => saved, 10_000, 10)).toBe(true);
    expect(await w.settle(300_000)).toBe(true);
    expect(w.b.fs.text(w.b.path, 'doc.txt')).toBe('B edit');
    expect(w.a.fs.text(w.a.path, 'doc.txt')).toBe('B edit');
    expect(trashOf(w.a).map((p) => w.a.fs.text(w.a.path, p))).toEqual(['v2 from A']);
  }, 30_000);

  it('a file a user makes while a download of that path runs is not replaced unkept on a host that answers no hash when it cannot take one', async () => {
    const w = makeWorld();
    w.a.bind();
    w.b.bind();
    w.connect();
    expect(await w.settle()).toBe(true);
    // B's host answers null for a hash it cannot take (as older hosts do for any error).
    let troubled = true;
    w.b.fs.fault = (op, _f, rel) => (troubled && op === 'hashFile' && rel === 'doc.txt' ? 'null' : undefined);
    w.b.fs.sleep = (ms) => new Promise((r) => void w.clock.setTimeout(r, ms));
    w.b.fs.latency = (op) => (op === 'writeFileChunk' ? 200 : 0);
    w.a.fs.put(w.a.path, 'doc.txt', new Uint8Array(5 * 65_536).fill(1), w.clock.now() - 60_000);
    await w.clock.runUntil(() => w.b.fs.has(w.b.path, 'doc.txt.nuvok-part'), 10_000, 10);
    // Dated before A's file: A's wins by time, and B's must stay in B's trash.
    w.b.fs.put(w.b.path, 'doc.txt', 'made on B meanwhile', w.clock.now() - 120_000);
    await w.clock.advance(10_000);
    troubled = false;
    expect(await w.settle(300_000)).toBe(true);
    expect(w.b.fs.bytes(w.b.path, 'doc.txt')?.length).toBe(5 * 65_536);
    expect(trashOf(w.b).map((p) => w.b.fs.text(w.b.path, p))).toEqual(['made on B meanwhile']);
  }, 30_000);

  it('an edit made on a device whose clock is behind is not undone by the version it replaced', async () => {
    // B's clock runs 30 s behind A's.
    const w = makeWorld(Math.random, undefined, -30_000);
    w.a.fs.put(w.a.path, 'doc.txt', 'v1');
    w.a.bind();
    w.b.bind();
    w.connect();
    expect(await w.settle()).toBe(true);
    // B's edit is dated before v1 by B's clock; it came after v1 all the same.
    w.b.fs.put(w.b.path, 'doc.txt', 'v2 edited on B');
    expect(await w.settle(60_000)).toBe(true);
    expect(w.a.fs.text(w.a.path, 'doc.txt')).toBe('v2 edited on B');
    expect(w.b.fs.text(w.b.path, 'doc.txt')).toBe('v2 edited on B');
  });

  // B's program is closed while B's user edits the file; A's user edits it later; B starts a day on.
  it.each([
    ['its own time, when plausible: the later edit elsewhere wins', (edited: number) => edited, 'v3 by A', 'v2 by B'],
    ['the time it was found, when its own is before the version it replaced', (_edited: number, v1At: number) => v1At - 3_600_000, 'v2 by B', 'v3 by A'],
  ])('an edit made while the program was closed is dated by %s', async (_name, mtime, winner, trashed) => {
    const w = makeWorld();
    const v1At = w.clock.now() - 60_000;
    w.a.fs.put(w.a.path, 'plan.txt', 'v1', v1At);
    w.a.bind();
    w.b.bind();
    w.connect();
    expect(await w.settle()).toBe(true);
    w.a.engine.disconnectPeer(ID_B);
    w.b.engine.dispose();
    await w.clock.advance(10_000);
    w.b.fs.put(w.b.path, 'plan.txt', 'v2 by B', mtime(w.clock.now(), v1At));
    await w.clock.advance(60_000);
    w.a.fs.put(w.a.path, 'plan.txt', 'v3 by A');
    await w.clock.advance(30_000);
    await w.clock.advance(86_400_000);
    w.b.restart();
    w.a.engine.connectPeer(ID_B);
    expect(await w.settle(60_000)).toBe(true);
    expect(w.a.fs.text(w.a.path, 'plan.txt')).toBe(winner);
    expect(w.b.fs.text(w.b.path, 'plan.txt')).toBe(winner);
    // The losing version was held by one device only: it is in that device's trash.
    const loser = winner === 'v3 by A' ? w.b : w.a;
    expect(trashOf(loser).map((p) => loser.fs.text(loser.path, p))).toEqual([trashed]);
  });

  // B's folder cannot be listed while B's user writes the file; A's user writes it later; B's folder is listed again a while on.
  it.each([
    ['over the version there', false],
    ['over a deletion', true],
  ])('a file written while the folder could not be listed (%s) is dated by its own time: the later write elsewhere wins', async (_name, deletedFirst) => {
    const w = makeWorld();
    w.a.fs.put(w.a.path, 'plan.txt', 'v1', w.clock.now() - 60_000);
    w.a.bind();
    w.b.bind();
    w.connect();
    expect(await w.settle()).toBe(true);
    if (deletedFirst) {
      w.a.fs.remove(w.a.path, 'plan.txt');
      expect(await w.settle()).toBe(true);
    }
    w.b.fs.fault = (op) => (op === 'getFiles' ? 'reject' : undefined);
    await w.clock.advance(10_000);
    w.b.fs.put(w.b.path, 'plan.txt', 'v2 by B');
    await w.clock.advance(60_000);
    w.a.fs.put(w.a.path, 'plan.txt', 'v3 by A');
    await w.clock.advance(120_000);
    w.b.fs.fault = () => undefined;
    expect(await w.settle(300_000)).toBe(true);
    expect(w.a.fs.text(w.a.path, 'plan.txt')).toBe('v3 by A');
    expect(w.b.fs.text(w.b.path, 'plan.txt')).toBe('v3 by A');
    expect(trashOf(w.b).map((p) => w.b.fs.text(w.b.path, p))).toEqual(deletedFirst ? ['v1', 'v2 by B'] : ['v2 by B']);
  }, 30_000);

  it('a user\'s file over a half-copied download is not removed when the peer then deletes the file', async () => {
    const w = await userEditOverHalfCopy();
    w.a.fs.remove(w.a.path, 'doc.txt');
    expect(await w.settle(300_000)).toBe(true);
    expect(w.b.fs.text(w.b.path, 'doc.txt')).toBe('B edit');
  }, 30_000);

  it('a peer\'s deletion heard while the folder cannot be listed waits for a listing, so a file the index did not know of does not come back', async () => {
    const w = makeWorld();
    w.a.fs.put(w.a.path, 'e.txt', 'v1', w.clock.now() - 60_000);
    w.a.bind();
    w.b.bind();
    w.connect();
    expect(await w.settle()).toBe(true);
    w.b.fs.remove(w.b.path, 'e.txt');
    expect(await w.settle()).toBe(true);
    // A's user writes v2 over the deletion; A's folder then cannot be listed
    // and A starts again without web storage, its state file from before v2.
    const state = w.a.fs.bytes(w.a.path, '.nuvok-index.json');
    w.a.fs.put(w.a.path, 'e.txt', 'v2 from A');
    await w.clock.runUntil(() => w.b.fs.text(w.b.path, 'e.txt') === 'v2 from A', 30_000, 10);
    w.a.fs.fault = (op) => (op === 'getFiles' ? 'reject' : undefined);
    w.a.fs.put(w.a.path, '.nuvok-index.json', state!);
    w.a.restart({ loseStorage: true });
    await w.clock.advance(5_000);
    // B's user deletes v2; A hears it while it still cannot list its folder.
    w.b.fs.remove(w.b.path, 'e.txt');
    await w.clock.advance(20_000);
    w.a.fs.fault = () => undefined;
    expect(await w.settle(300_000)).toBe(true);
    expect(w.a.fs.has(w.a.path, 'e.txt')).toBe(false);
    expect(w.b.fs.has(w.b.path, 'e.txt')).toBe(false);
  }, 30_000);

  it.each([
    [[CAP_DELETION_SEEN, CAP_DELETION_REVIVAL], ['h1'], 'r1'],
    [[CAP_DELETION_SEEN], ['h1'], undefined],
    [[CAP_DELETION_REVIVAL], undefined, 'r1'],
    [[], undefined, undefined],
  ])('tells only peers that read it which earlier versions and which revival a deletion covers (peer reads %j)', (caps, seen, revival) => {
    const tomb = { id: 'a', name: 'a', size: 1, hash: 'h2', updatedAt: '2025-01-01T00:00:00.000Z', deleted: true, seen: ['h1'], deletedRevivedAt: 'r1' };
    const sent: ChannelMessage[] = [];
    sendManifestOver({ send: (_p, m) => sent.push(m) > 0, hasCap: (_p, c) => (caps as readonly string[]).includes(c) }, 'P', 7, [tomb], () => 'id');
    const told = (sent[0] as { manifest: Array<{ seen?: string[]; deletedRevivedAt?: string }> }).manifest[0];
    expect([told.seen, told.deletedRevivedAt]).toEqual([seen, revival]);
  });
});
