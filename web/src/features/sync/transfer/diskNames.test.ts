import { describe, expect, it } from 'vitest';
import { FolderScanner } from '../core/folderScanner';
import { IndexStore } from '../core/indexStore';
import { FakeClock } from '../../../shared/testing/fakeClock';
import { RecordingLogger } from '../../../shared/testing/recordingLogger';
import { MemoryFs, sha256Hex } from '../core/testing/memoryFs';
import { MemoryIndexRecords } from '../core/testing/memoryIndexRecords';
import { MemoryKv } from '../core/testing/memoryKv';
import { isoAt } from '../core/time';
import type { ManifestEntry } from '../core/types';
import { liveFolders, otherCase } from './diskNames';

const F = '/data/Shared';

/** A scanned folder whose cached manifest downloads patch in place, as the transfer manager's commits do. */
async function scannedFolder(files: Record<string, string>) {
  const clock = new FakeClock();
  const fs = new MemoryFs(clock.now);
  const store = new IndexStore({ fs, kv: new MemoryKv(), records: new MemoryIndexRecords(), logger: new RecordingLogger(), clock });
  const scanner = new FolderScanner({ fs, store, logger: new RecordingLogger(), clock });
  fs.put(F, 'Nu-Vok (do not delete).txt', '{}');
  for (const [path, text] of Object.entries(files)) fs.put(F, path, text, clock.now() - 60_000);
  const m = await scanner.buildLocalManifest(F);
  const commit = (id: string, text: string) => {
    fs.put(F, id, text);
    const entry: ManifestEntry = { id, name: id.split('/').pop()!, size: text.length, hash: sha256Hex(text), updatedAt: isoAt(clock.now()), deleted: false };
    store.recordDownloadedFile(F, entry);
    scanner.noteCommitted(F, entry);
  };
  const rescan = async () => {
    scanner.invalidate(F);
    return scanner.buildLocalManifest(F);
  };
  return { m, commit, rescan, fs, clock };
}

describe('the names a folder holds, as downloads land in it', () => {
  it('take in each committed file without being built again from the whole folder', async () => {
    const { m, commit } = await scannedFolder({ 'a/one.txt': '1', 'Readme.md': 'r' });
    const folders = liveFolders(m);
    expect([...folders].sort()).toEqual(['a']);
    expect(otherCase(m, 'README.md')?.id).toBe('Readme.md');
    commit('b/c/two.txt', '2');
    commit('a/three.txt', '3');
    commit('Notes.TXT', 'n');
    expect(liveFolders(m)).toBe(folders);
    expect([...liveFolders(m)].sort()).toEqual(['a', 'b', 'b/c']);
    expect(otherCase(m, 'notes.txt')?.id).toBe('Notes.TXT');
    expect(otherCase(m, 'Notes.TXT')).toBeUndefined();
  });

  it('see a file a download brings back in place of its deletion, and agree with a fresh scan', async () => {
    const { m, commit, rescan, fs, clock } = await scannedFolder({ 'gone/file.txt': 'old', 'kept.txt': 'k' });
    fs.remove(F, 'gone/file.txt');
    await clock.advance(1_000);
    const scanned = await rescan();
    expect(scanned).not.toBe(m);
    expect(liveFolders(scanned).has('gone')).toBe(false);
    expect(otherCase(scanned, 'GONE/FILE.TXT')).toBeUndefined();
    // The revived entry takes a deleted one's place: the manifest keeps its length.
    const length = scanned.length;
    commit('gone/file.txt', 'back');
    expect(scanned.length).toBe(length);
    expect(liveFolders(scanned).has('gone')).toBe(true);
    expect(otherCase(scanned, 'GONE/FILE.TXT')?.id).toBe('gone/file.txt');
    const fresh = await rescan();
    expect([...liveFolders(scanned)].sort()).toEqual([...liveFolders(fresh)].sort());
  });
});
