// Scenarios of a verified download put in place while the user works in the
// folder: saves before, during and after each step of the placement, on every
// kind of host (the pair in ../testing/transferPair.ts).
import { describe, expect, it } from 'vitest';
import { MemoryFs, without } from '../../core/testing/memoryFs';
import { MemoryKv } from '../../core/testing/memoryKv';
import { PartialFiles } from '../partialFiles';
import { RecordingLogger } from '../../../../shared/testing/recordingLogger';
import { F, FID, bytes, manifestOf, pair, same, type Side } from '../testing/transferPair';

describe('TransferManager putting a download in place', () => {
  it('keeps a local edit made while the download ran', async () => {
    const t = pair();
    t.A.fs.put(F, 'notes.txt', 'from peer');
    t.B.fs.put(F, 'notes.txt', 'old local', t.clock.now() - 100_000);
    t.setTap((from, m) => {
      if (from === 'A' && m.type === 'chunk_data') t.B.fs.put(F, 'notes.txt', 'edited during download');
      return m;
    });
    await t.pull();
    await t.clock.advance(10);
    expect(t.B.fs.text(F, 'notes.txt')).toBe('edited during download');
    expect(t.B.fs.has(F, 'notes.txt.nuvok-part')).toBe(false);
    expect(t.B.sent.some((m) => m.type === 'transfer_ack')).toBe(false);
  });

  // A host that renames but cannot check and rename in one call: the old version is moved aside, the download renamed in, and the old one checked.
  it.each([
    ['a save just before the old version is moved aside goes back over the download', 'saved just before', false, []],
    ['with no save, the download is in place and the old version, which the peer does not say it held, is kept in the trash', 'from peer', true, ['old local']],
  ])('replacing a local version: %s', async (_name, want, acked, trashed) => {
    const t = pair();
    t.A.fs.put(F, 'notes.txt', 'from peer');
    t.B.fs.put(F, 'notes.txt', 'old local', t.clock.now() - 100_000);
    let saved = false;
    t.B.fs.fault = (op) => {
      // Lands just before the first rename of the commit acts.
      if (!acked && !saved && op === 'renameFile') {
        saved = true;
        t.B.fs.put(F, 'notes.txt', 'saved just before');
      }
      return undefined;
    };
    await t.pull();
    await t.clock.advance(10);
    expect(t.B.fs.userFiles(F)).toEqual({ 'notes.txt': want });
    expect(t.B.fs.paths(F).filter((p) => p.startsWith('.nuvok-trash/')).map((p) => t.B.fs.text(F, p))).toEqual(trashed);
    expect(t.B.sent.some((m) => m.type === 'transfer_ack')).toBe(acked);
    expect(t.B.logger.lines.filter((l) => l.level === 'error' || l.level === 'warn')).toEqual([]);
  });

  // The user saves twice as the download goes in: before the old version is moved aside, and over the download while that version is checked.
  it('a save that lands over the download while the version taken aside is checked stays at its path; the save before it is kept in the trash', async () => {
    const t = pair();
    t.A.fs.put(F, 'notes.txt', 'from peer');
    t.B.fs.put(F, 'notes.txt', 'old local', t.clock.now() - 100_000);
    let saves = 0;
    t.B.fs.fault = (op, _f, rel) => {
      if (saves === 0 && op === 'renameFile') t.B.fs.put(F, 'notes.txt', `save ${++saves}`);
      else if (saves === 1 && op === 'hashFile' && rel.startsWith('.nuvok-trash/')) t.B.fs.put(F, 'notes.txt', `save ${++saves}`);
      return undefined;
    };
    await t.pull();
    await t.clock.advance(10);
    expect(saves).toBe(2);
    expect(t.B.fs.userFiles(F)).toEqual({ 'notes.txt': 'save 2' });
    expect(t.B.fs.paths(F).filter((p) => p.startsWith('.nuvok-trash/')).map((p) => t.B.fs.text(F, p))).toEqual(['save 1']);
    expect(t.B.fs.has(F, 'notes.txt.nuvok-part')).toBe(false);
    expect(t.B.sent.some((m) => m.type === 'transfer_ack')).toBe(false);
  });

  // Without rename the download is copied into place; the user saves while the copy would read the partial file.
  it.each([
    ['a new file', null],
    ['a replacement', 'old local'],
  ])('without rename, a save that lands as the copy into place of %s reads the partial file stays at its path', async (_what, old) => {
    const t = pair({ wrapB: (fs) => without(fs, 'renameFile') });
    t.A.fs.put(F, 'notes.txt', 'from peer');
    if (old) t.B.fs.put(F, 'notes.txt', old, t.clock.now() - 100_000);
    let saved = false;
    t.B.fs.fault = (op, _f, rel) => {
      if (!saved && op === 'readFileChunk' && rel === 'notes.txt.nuvok-part') {
        saved = true;
        t.B.fs.put(F, 'notes.txt', 'saved during the read');
      }
      return undefined;
    };
    await t.pull();
    await t.clock.advance(10);
    expect(saved).toBe(true);
    expect(t.B.fs.userFiles(F)).toEqual({ 'notes.txt': 'saved during the read' });
    expect(t.B.sent.some((m) => m.type === 'transfer_ack')).toBe(false);
  });

  // The user saves in the moment between the old version being moved aside and the download being renamed in.
  it('a save that lands between the two renames of a replacement stays at its path; the download is not renamed over it', async () => {
    const t = pair();
    t.A.fs.put(F, 'notes.txt', 'from peer');
    t.B.fs.put(F, 'notes.txt', 'old local', t.clock.now() - 100_000);
    let saved = false;
    t.B.fs.fault = (op, _f, rel) => {
      if (!saved && op === 'renameFile' && rel === 'notes.txt.nuvok-part') {
        saved = true;
        t.B.fs.put(F, 'notes.txt', 'saved between');
      }
      return undefined;
    };
    await t.pull();
    await t.clock.advance(10);
    expect(saved).toBe(true);
    expect(t.B.fs.userFiles(F)).toEqual({ 'notes.txt': 'saved between' });
    expect(t.B.fs.paths(F).filter((p) => p.startsWith('.nuvok-trash/')).map((p) => t.B.fs.text(F, p))).toEqual(['old local']);
    expect(t.B.fs.has(F, 'notes.txt.nuvok-part')).toBe(false);
    expect(t.B.sent.some((m) => m.type === 'transfer_ack')).toBe(false);
    expect(t.B.logger.lines.filter((l) => l.level === 'error')).toEqual([]);
  });

  // Nothing is at the path when the download of a new file is checked; the user (or another program) makes a file there just before the rename acts.
  it.each([
    ['that hashes files (the browser)', undefined],
    ['that cannot hash a file (the headless host)', (fs: MemoryFs) => without(fs, 'hashFile')],
  ])('on a host %s, a new file made at the path just before a download of a new file is renamed in stays: no failure shown, no error, no retry', async (_host, wrapB) => {
    const t = pair({ wrapB });
    t.A.fs.put(F, 'new.txt', 'from peer');
    let made = false;
    t.B.fs.fault = (op, _f, rel) => {
      if (!made && op === 'renameFile' && rel === 'new.txt.nuvok-part') {
        made = true;
        t.B.fs.put(F, 'new.txt', 'made here');
      }
      return undefined;
    };
    await t.pull();
    await t.clock.advance(10);
    expect(made).toBe(true);
    expect(t.B.fs.paths(F)).toEqual(['new.txt']);
    expect(t.B.fs.text(F, 'new.txt')).toBe('made here');
    expect(t.B.sent.some((m) => m.type === 'transfer_ack')).toBe(false);
    expect(t.B.downloaded).toEqual([]);
    expect(t.B.rows.find((r) => r.id === 'new.txt')?.status).not.toBe('conflict');
    expect(t.B.logger.lines.filter((l) => l.level === 'error')).toEqual([]);
    // The new file is the local version from now on (the scan dates it after the peer's): nothing is pulled over it later.
    await t.clock.advance(200_000);
    await t.pull();
    await t.clock.advance(10);
    expect(t.B.fs.text(F, 'new.txt')).toBe('made here');
    expect(t.B.sent.filter((m) => m.type === 'request_chunk')).toHaveLength(1);
  });

  // The old version cannot be checked where it went, so the download goes back to its partial name and the old one back in place; the partial file then cannot be removed.
  it('a partial file the download went back into stays on record until it is removed', async () => {
    let partials!: PartialFiles;
    const t = pair({ partialsOfB: (clock) => (partials = new PartialFiles({ kv: new MemoryKv(), clock, logger: new RecordingLogger() })) });
    t.A.fs.put(F, 'notes.txt', 'from peer');
    t.B.fs.put(F, 'notes.txt', 'old local', t.clock.now() - 100_000);
    t.B.fs.fault = (op, _f, rel) => (op === 'hashFile' && rel.startsWith('.nuvok-trash/')) || op === 'deleteFile' ? 'null' : undefined;
    await t.pull();
    await t.clock.advance(10);
    expect(t.B.fs.userFiles(F)).toEqual({ 'notes.txt': 'old local' });
    expect(t.B.fs.text(F, 'notes.txt.nuvok-part')).toBe('from peer');
    expect(Object.keys(partials.snapshot(F) ?? {})).toEqual(['notes.txt']);
    expect(t.B.sent.some((m) => m.type === 'transfer_ack')).toBe(false);
  });

});

describe('TransferManager with a host that puts files in place in one call', () => {
  const placing = { wrapB: (fs: MemoryFs) => fs.enableByteChunks() };
  const fileCalls = (s: Side, path: string) => s.fs.calls.filter((c) => (c.args as { relativePath?: string; fromRelativePath?: string }).relativePath?.startsWith(path)).map((c) => c.op);

  it('writes, checks and places a file of one chunk in one call, and a larger one after its chunks', async () => {
    const t = pair(placing);
    t.A.fs.put(F, 'small.txt', 'one chunk');
    t.A.fs.put(F, 'f.bin', bytes(150_000));
    await t.pull();
    await t.clock.advance(10);
    expect(t.B.fs.text(F, 'small.txt')).toBe('one chunk');
    expect(same(t.B.fs.bytes(F, 'f.bin'), bytes(150_000))).toBe(true);
    expect(fileCalls(t.B, 'small.txt')).toEqual(['placeFile']);
    expect(fileCalls(t.B, 'f.bin')).toEqual(['writeFileChunk', 'writeFileChunk', 'writeFileChunk', 'placeFile']);
    expect(t.B.fs.paths(F)).toEqual(['f.bin', 'small.txt']);
    expect(t.B.sent.filter((m) => m.type === 'transfer_ack')).toHaveLength(2);
    expect(t.B.downloaded.map((e) => e.id).sort()).toEqual(['f.bin', 'small.txt']);
  });

  it.each([
    ['a file made locally while the chunk was on its way', (t: ReturnType<typeof pair>) => t.B.fs.put(F, 'notes.txt', 'made here'), 'made here'],
    ['a file deleted locally that the pull would have replaced', (t: ReturnType<typeof pair>) => t.B.fs.remove(F, 'notes.txt'), undefined],
  ])('keeps %s', async (_name, act, left) => {
    const t = pair(placing);
    t.A.fs.put(F, 'notes.txt', 'from peer');
    if (left === undefined) t.B.fs.put(F, 'notes.txt', 'old local', t.clock.now() - 100_000);
    t.setTap((from, m) => {
      if (from === 'A' && m.type === 'chunk_data') act(t);
      return m;
    });
    await t.pull();
    await t.clock.advance(10);
    expect(t.B.fs.text(F, 'notes.txt')).toBe(left);
    expect(t.B.fs.has(F, 'notes.txt.nuvok-part')).toBe(false);
    expect(t.B.sent.some((m) => m.type === 'transfer_ack')).toBe(false);
  });

  // The host swaps the download in, finds a save taken out, swaps back; a second save made meanwhile is put back at the path and the first is left in the partial file.
  it('a save the host leaves in the partial file after saves during the placement goes to the trash, never deleted', async () => {
    const t = pair({
      wrapB: (fs) => {
        fs.enableByteChunks();
        fs.placeFile = async (req) => {
          fs.put(F, req.partPath, 'save 1');
          fs.put(F, req.relativePath, 'save 2');
          return { placed: false, reason: 'changed' };
        };
        return fs;
      },
    });
    t.A.fs.put(F, 'notes.txt', 'from peer');
    t.B.fs.put(F, 'notes.txt', 'old local', t.clock.now() - 100_000);
    await t.pull();
    await t.clock.advance(10);
    expect(t.B.fs.userFiles(F)).toEqual({ 'notes.txt': 'save 2' });
    expect(t.B.fs.paths(F).filter((p) => p.startsWith('.nuvok-trash/')).map((p) => t.B.fs.text(F, p))).toEqual(['save 1']);
    expect(t.B.fs.has(F, 'notes.txt.nuvok-part')).toBe(false);
    expect(t.B.logger.has('a save made while a download was put in place is kept in the trash')).toBe(true);
  });

  // The host fails in the middle of the exchange, the version taken out (a user's save) left under the partial name.
  it.each([
    ['a save, which goes to the trash', 'the user\'s save', ['the user\'s save']],
    ['the download, which is deleted', null, []],
  ])('a placement that fails leaves the partial file checked before it goes: it holds %s', async (_name, left, trashed) => {
    const t = pair({
      wrapB: (fs) => {
        fs.enableByteChunks();
        fs.placeFile = async (req) => {
          fs.put(F, req.partPath, left ?? req.data!);
          throw new Error('Input/output error (os error 5)');
        };
        return fs;
      },
    });
    t.A.fs.put(F, 'notes.txt', 'from peer');
    await t.pull();
    await t.clock.advance(10);
    expect(t.B.logger.count('could not put the downloaded file in place')).toBe(1);
    expect(t.B.fs.has(F, 'notes.txt.nuvok-part')).toBe(false);
    expect(t.B.fs.paths(F).filter((p) => p.startsWith('.nuvok-trash/')).map((p) => t.B.fs.text(F, p))).toEqual(trashed);
  });

  // The end of an earlier attempt at the same version (a local edit found at its placement) removed the partial file a moment before.
  it('a placement that finds its partial file gone, with no write failing, starts the download over quietly instead of calling it a failure', async () => {
    let removed = false;
    const t = pair({
      wrapB: (fs) => {
        fs.enableByteChunks();
        const place = fs.placeFile!;
        fs.placeFile = async (req) => {
          if (!removed) {
            removed = true;
            await fs.deleteFile({ folderPath: req.folderPath, relativePath: req.partPath });
          }
          return place(req);
        };
        return fs;
      },
    });
    t.A.fs.put(F, 'f.bin', bytes(150_000));
    await t.pull();
    await t.clock.advance(10_000);
    expect(removed).toBe(true);
    expect(t.B.logger.lines.filter((l) => l.level === 'error')).toEqual([]);
    expect(same(t.B.fs.bytes(F, 'f.bin'), bytes(150_000))).toBe(true);
    expect(t.B.fs.paths(F)).toEqual(['f.bin']);
    expect(t.B.rows.at(-1)?.status).not.toBe('conflict');
  });

  it('a download being put in place when its channel closes and opens again is not started again until that placement ends', async () => {
    const placed: string[] = [];
    const t = pair({
      wrapB: (fs) => {
        fs.enableByteChunks();
        const place = fs.placeFile!;
        fs.placeFile = async (req) => {
          placed.push(req.relativePath);
          // A save lands at the path while the host works: the placement finds it.
          await new Promise<void>((r) => t.clock.setTimeout(() => r(), 100));
          fs.put(F, req.relativePath, 'a save made meanwhile');
          return place(req);
        };
        return fs;
      },
    });
    t.A.fs.put(F, 'g.jpg', bytes(70_000));
    await t.pull();
    await t.clock.advance(10);
    expect(placed).toEqual(['g.jpg']);
    // The channel drops and comes back during the placement; the peer's list is heard again.
    t.B.tm.clearForPeer('P');
    t.B.tm.scheduleDownloads('P', FID, await manifestOf(t.A.fs), await manifestOf(t.B.fs));
    await t.clock.advance(1_000);
    expect(placed).toEqual(['g.jpg']);
    expect(t.B.logger.lines.filter((l) => l.level === 'error')).toEqual([]);
    expect(t.B.fs.userFiles(F)).toEqual({ 'g.jpg': 'a save made meanwhile' });
  });

  it('counts content not of the version as a failed attempt, and a host that fails as a conflict, leaving no partial file', async () => {
    const t = pair(placing);
    t.A.fs.put(F, 'f.txt', 'genuine');
    t.setTap((from, m) => (from === 'A' && m.type === 'chunk_data' ? { ...m, base64Data: btoa('corrupt') } : m));
    await t.pull();
    await t.clock.advance(10_000);
    expect(t.B.logger.count('hash mismatch for f.txt')).toBe(3);
    expect(t.B.rows[0].status).toBe('conflict');
    expect(t.B.fs.paths(F)).toEqual([]);

    const u = pair(placing);
    u.A.fs.put(F, 'g.txt', 'content');
    u.B.fs.fault = (op) => (op === 'placeFile' ? 'reject' : undefined);
    await u.pull();
    await u.clock.advance(10);
    expect(u.B.logger.count('could not put the downloaded file in place')).toBe(1);
    expect(u.B.rows[0].status).toBe('conflict');
    expect(u.B.fs.paths(F)).toEqual([]);
  });
});
