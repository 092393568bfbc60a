import { describe, expect, it } from 'vitest';
import { isInsideAny } from './ownDataPaths';
import type { MemoryFs } from './testing/memoryFs';
import { makeWorld } from './testing/twoDevices';

const KEY = '.config/app.nuvok.desktop/device.key';
const STORAGE = '.local/share/app.nuvok.desktop/webview/Local Storage/leveldb/000003.log';

/** B's host names the program's own folders inside B's folder; its listing still shows them, as a host that does not hide them would. */
const namingOwnFolders = (fs: MemoryFs) => ({ ...fs, ownDataPaths: async () => ['.config/app.nuvok.desktop', '.local/share/app.nuvok.desktop'] });

describe('the program’s own folders inside a sync folder (a home folder shared whole)', () => {
  it.each([
    ['.config/app.nuvok.desktop', true],
    ['.config/app.nuvok.desktop/device.key', true],
    ['.config/app.nuvok.desktop-old/x', false],
    ['.config/other/x', false],
  ])('%s is the program’s own: %s', (id, own) => {
    expect(isInsideAny(id, ['.config/app.nuvok.desktop'])).toBe(own);
    expect(isInsideAny(id, [''])).toBe(true);
  });

  it('are neither announced nor pulled into, nor deleted by a peer’s deletion', async () => {
    const w = makeWorld(Math.random, namingOwnFolders);
    // B keeps its own key and page storage in its folder; A (a peer that does not leave them out) announces its own at the same paths.
    w.b.fs.put(w.b.path, KEY, 'key of B');
    w.b.fs.put(w.b.path, STORAGE, 'token of B');
    w.b.fs.put(w.b.path, 'notes.txt', 'notes');
    w.a.fs.put(w.a.path, KEY, 'key of A');
    w.a.fs.put(w.a.path, 'report.txt', 'report');
    w.a.bind();
    w.b.bind();
    w.connect();
    await w.clock.advance(30_000);
    expect(w.a.fs.userFiles(w.a.path)).toEqual({ [KEY]: 'key of A', 'notes.txt': 'notes', 'report.txt': 'report' });
    expect(w.b.fs.userFiles(w.b.path)).toEqual({ [KEY]: 'key of B', [STORAGE]: 'token of B', 'notes.txt': 'notes', 'report.txt': 'report' });

    // A's deletion at that path reaches B as a deletion B does not apply there.
    w.a.fs.remove(w.a.path, KEY);
    await w.a.engine.notifyFolderChanged(w.a.path);
    await w.clock.advance(30_000);
    expect(w.b.fs.text(w.b.path, KEY)).toBe('key of B');
  });
});
