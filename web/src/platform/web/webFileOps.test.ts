import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeDirectory, FakeFile } from '../testing/fakeFileSystem';
import { b64, browserFixture, mobileFixture } from '../testing/webHostFixtures';
import { WRITER_IDLE_MS } from './chunkWriters';
import { FOLDER_POLL_MS } from './folderWatch';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const fixtures = [
  ['browser', browserFixture],
  ['mobile', mobileFixture],
] as const;

describe.each(fixtures)('%s bridge files', (kind, makeFixture) => {
  it('lists files depth first with hashes, leaving out the trash unless asked', async () => {
    const { bridge, path, folder } = await makeFixture();
    folder.put('a.txt', 'abc', Date.UTC(2025, 2, 1, 8, 15, 42));
    folder.put('sub/b.txt', '');
    folder.put('.nuvok-trash/old.txt', 'x');
    folder.put('c.txt.crswap', 'partial');

    const listed = await bridge.getFiles(path);
    expect(listed.map((f) => f.id)).toEqual(['a.txt', 'sub/b.txt']);
    expect(listed[0]).toEqual({
      id: 'a.txt',
      name: 'a.txt',
      size: 3,
      updatedAt: '2025-03-01T08:15:42.000Z',
      hash: 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad',
    });
    expect(listed[1].hash).toBe('e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855');

    const withTrash = await bridge.getFiles(path, { includeTrash: true });
    expect(withTrash.map((f) => f.id)).toContain('.nuvok-trash/old.txt');
  });

  it('hashes again only files whose size or time changed, trash included', async () => {
    const { bridge, path, folder } = await makeFixture();
    const a = folder.put('a.txt', 'one');
    const trashed = folder.put('.nuvok-trash/t.txt', 'gone');
    await bridge.getFiles(path, { includeTrash: true });
    await bridge.getFiles(path);
    await bridge.getFiles(path, { includeTrash: true });
    expect(a.readCount).toBe(3);
    expect(trashed.readCount).toBe(2);
    const reads = () => (folder.at('a.txt') as FakeFile).readCount;
    const before = reads();
    a.content = new TextEncoder().encode('two!');
    const relisted = await bridge.getFiles(path);
    expect(relisted[0].size).toBe(4);
    expect(reads()).toBe(before + 1);
  });

  it('reads chunks, giving null at and beyond the end and for an empty file', async () => {
    const { bridge, path, folder } = await makeFixture();
    folder.put('d/f.bin', 'hello world');
    folder.put('empty', '');
    const read = (relativePath: string, offset: number, size: number) =>
      bridge.readFileChunk({ folderPath: path, relativePath, offset, size });
    expect(await read('d/f.bin', 6, 100)).toBe(b64('world'));
    expect(await read('d/f.bin', 0, 5)).toBe(b64('hello'));
    expect(await read('d/f.bin', 11, 5)).toBeNull();
    expect(await read('empty', 0, 5)).toBeNull();
    expect(await read('missing', 0, 5)).toBeNull();
    expect(await read('../d/f.bin', 0, 5)).toBeNull();
    expect(await read('d/f.bin', -5, 5)).toBeNull();
    expect(await read('d/f.bin', 0.5, 5)).toBeNull();
  });

  it('makes chunks written out of order visible only after the last one', async () => {
    const { bridge, path, folder } = await makeFixture();
    const write = (offset: number, text: string) =>
      bridge.writeFileChunk({ folderPath: path, relativePath: 'new/file.txt', offset, base64Data: b64(text), totalSize: 10 });
    expect(await write(4, '4567')).toBe(true);
    const file = folder.at('new/file.txt') as FakeFile;
    expect(await write(0, '0123')).toBe(true);
    expect(file.content.length).toBe(0);
    expect(await write(8, '89')).toBe(true);
    expect(file.text()).toBe('0123456789');
  });

  it('shares one writer between chunks of a file written at the same time', async () => {
    const { bridge, path, folder } = await makeFixture();
    const parts = ['aaaa', 'bbbb', 'cc'];
    const results = await Promise.all(
      parts.map((text, i) =>
        bridge.writeFileChunk({ folderPath: path, relativePath: 'same.bin', offset: i * 4, base64Data: b64(text), totalSize: 10 }),
      ),
    );
    expect(results).toEqual([true, true, true]);
    expect((folder.at('same.bin') as FakeFile).text()).toBe('aaaabbbbcc');
  });

  it('cuts an existing longer file to the total size on the last chunk', async () => {
    const { bridge, path, folder } = await makeFixture();
    const file = folder.put('f.txt', 'a much longer old content');
    await bridge.writeFileChunk({ folderPath: path, relativePath: 'f.txt', offset: 0, base64Data: b64('new'), totalSize: 3 });
    expect(file.text()).toBe('new');
  });

  it('closes a writer left idle with what was written, without cutting to the total size', async () => {
    const { bridge, path, folder } = await makeFixture();
    await bridge.writeFileChunk({ folderPath: path, relativePath: 'p.bin', offset: 0, base64Data: b64('abcd'), totalSize: 100 });
    const file = folder.at('p.bin') as FakeFile;
    await vi.advanceTimersByTimeAsync(WRITER_IDLE_MS - 1);
    expect(file.content.length).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(file.text()).toBe('abcd');
    // A later chunk reopens a writer that keeps the content.
    await bridge.writeFileChunk({ folderPath: path, relativePath: 'p.bin', offset: 4, base64Data: b64('ef'), totalSize: 6 });
    expect(file.text()).toBe('abcdef');
  });

  it('refuses bad Base64 and paths that climb out of the folder', async () => {
    const { bridge, path, log } = await makeFixture();
    const write = (relativePath: string, base64Data: string) =>
      bridge.writeFileChunk({ folderPath: path, relativePath, offset: 0, base64Data, totalSize: 1 });
    expect(await write('ok.txt', '%%%')).toBe(false);
    expect(log.warn).toHaveBeenCalledWith(`[nuvok] ${kind} bridge: writeFileChunk failed`, expect.anything());
    expect(await write('../up.txt', b64('x'))).toBe(false);
    expect(await write('', b64('x'))).toBe(false);
    expect(await bridge.writeFileChunk({ folderPath: path, relativePath: 'n.txt', offset: -1, base64Data: b64('x'), totalSize: 1 })).toBe(false);
  });

  it('reports its own changes at once except for reserved paths', async () => {
    const { bridge, path } = await makeFixture();
    const changes: string[] = [];
    const dispose = bridge.onFolderChange((c) => changes.push(c.folderPath));
    for (const relativePath of ['.nuvok-index.json', '.nuvok-index.json.tmp', 'x.bin.nuvok-part', '.nuvok-trash/a', 'plain.txt']) {
      await bridge.writeFileChunk({ folderPath: path, relativePath, offset: 0, base64Data: b64('z'), totalSize: 1 });
    }
    expect(changes).toEqual([path]);
    await bridge.deleteFile({ folderPath: path, relativePath: 'plain.txt' });
    expect(changes).toEqual([path, path]);
    dispose();
  });

  it('deletes a file and the folders it leaves empty, stopping at one that is not', async () => {
    const { bridge, path, folder } = await makeFixture();
    folder.put('a/b/only.txt', '1');
    folder.put('a/keep.txt', '2');
    expect(await bridge.deleteFile({ folderPath: path, relativePath: 'a/b/only.txt' })).toBe(true);
    expect(folder.at('a/b')).toBeUndefined();
    expect(folder.at('a/keep.txt')).toBeDefined();

    folder.put('x/y/z.txt', '3');
    expect(await bridge.deleteFile({ folderPath: path, relativePath: 'x/y/z.txt' })).toBe(true);
    expect(folder.at('x')).toBeUndefined();
    expect(await bridge.deleteFile({ folderPath: path, relativePath: 'x/y/z.txt' })).toBe(false);
  });

  it('hashes one file, null when missing', async () => {
    const { bridge, path, folder } = await makeFixture();
    folder.put('h.txt', 'abc');
    expect(await bridge.hashFile!({ folderPath: path, relativePath: 'h.txt' })).toBe(
      'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad',
    );
    expect(await bridge.hashFile!({ folderPath: path, relativePath: 'none.txt' })).toBeNull();
  });

  it('tells a missing file from one that cannot be read, so a read error never looks like a deletion', async () => {
    const { bridge, path, folder } = await makeFixture();
    const locked = folder.put('locked.db', 'data');
    folder.put('other.txt', 'x');
    const first = await bridge.getFiles(path);
    locked.failReads = 'NotReadableError';
    const ref = { folderPath: path, relativePath: 'locked.db' };
    await expect(bridge.readFileChunk({ ...ref, offset: 0, size: 1 })).rejects.toThrow();
    await expect(bridge.hashFile!(ref)).rejects.toThrow();
    expect(await bridge.readFileChunk({ folderPath: path, relativePath: 'none.txt', offset: 0, size: 1 })).toBeNull();
    expect(await bridge.hashFile!({ folderPath: path, relativePath: 'none.txt' })).toBeNull();
    // A file known from the last listing stays listed as it was while it cannot be read.
    expect(await bridge.getFiles(path)).toEqual(first);
    // A folder that cannot be walked is an error, not an empty folder.
    folder.failListing = 'NotReadableError';
    await expect(bridge.getFiles(path)).rejects.toThrow();
  });

  it('reports watched folders every poll while someone listens, and stops polling when idle', async () => {
    const { bridge, path } = await makeFixture();
    const seen: string[] = [];
    const setInterval = vi.spyOn(globalThis, 'setInterval');
    const clearInterval = vi.spyOn(globalThis, 'clearInterval');
    bridge.watchFolder({ folderPath: path });
    bridge.watchFolder({ folderPath: 'C:\\not-ours' });
    await vi.advanceTimersByTimeAsync(FOLDER_POLL_MS);
    const throwing = bridge.onFolderChange(() => {
      throw new Error('boom');
    });
    const dispose = bridge.onFolderChange((c) => seen.push(c.folderPath));
    await vi.advanceTimersByTimeAsync(FOLDER_POLL_MS * 2);
    expect(seen).toEqual([path, path]);
    expect(setInterval).toHaveBeenCalledTimes(1);
    throwing();
    dispose();
    expect(clearInterval).not.toHaveBeenCalled();
    bridge.unwatchFolder({ folderPath: path });
    expect(clearInterval).toHaveBeenCalledTimes(1);
  });

  it('closes the open writers of a folder that is no longer watched', async () => {
    const { bridge, path, folder } = await makeFixture();
    bridge.watchFolder({ folderPath: path });
    await bridge.writeFileChunk({ folderPath: path, relativePath: 'w.txt', offset: 0, base64Data: b64('ab'), totalSize: 9 });
    bridge.unwatchFolder({ folderPath: path });
    await vi.advanceTimersByTimeAsync(0);
    expect((folder.at('w.txt') as FakeFile).text()).toBe('ab');
  });
});

describe('browser bridge', () => {
  it('moves a file on rename, replacing the target, and reports the target', async () => {
    const { bridge, path, folder } = await browserFixture();
    folder.put('dl/x.bin.nuvok-part', 'new');
    folder.put('x.bin', 'old');
    const changes: string[] = [];
    bridge.onFolderChange((c) => changes.push(c.folderPath));
    expect(await bridge.renameFile!({ folderPath: path, fromRelativePath: 'dl/x.bin.nuvok-part', toRelativePath: 'x.bin' })).toBe(true);
    expect((folder.at('x.bin') as FakeFile).text()).toBe('new');
    expect(folder.at('dl/x.bin.nuvok-part')).toBeUndefined();
    expect(changes).toEqual([path]);
    expect(await bridge.renameFile!({ folderPath: path, fromRelativePath: 'nope', toRelativePath: 'y' })).toBe(false);
    // Asked not to replace, a file at the target stays and so does the source.
    folder.put('back.txt', 'taken aside');
    expect(await bridge.renameFile!({ folderPath: path, fromRelativePath: 'back.txt', toRelativePath: 'x.bin', noReplace: true })).toBe(false);
    expect((folder.at('x.bin') as FakeFile).text()).toBe('new');
    expect((folder.at('back.txt') as FakeFile).text()).toBe('taken aside');
  });

  it('offers no rename where the platform cannot move handles', async () => {
    const { bridge } = await browserFixture({ supportsMove: false });
    expect(bridge.renameFile).toBeUndefined();
  });

  it('treats a folder without granted permission as unusable until access is granted', async () => {
    const { host, bridge, path, folder } = await browserFixture();
    folder.put('a.txt', 'abc');
    folder.permission = 'prompt';
    expect(await bridge.getFiles(path)).toEqual([]);
    expect(await bridge.writeFileChunk({ folderPath: path, relativePath: 'b', offset: 0, base64Data: b64('b'), totalSize: 1 })).toBe(false);
    expect(await host.listFolders()).toEqual([{ syntheticPath: path, label: 'Photos', state: 'prompt' }]);

    folder.requestAnswer = 'denied';
    expect(await host.requestAccess(path)).toBe(false);
    folder.requestAnswer = 'granted';
    expect(await host.requestAccess(path)).toBe(true);
    expect((await bridge.getFiles(path)).map((f) => f.id)).toEqual(['a.txt']);
    expect(await host.requestAccess('nuvok-web://unknown')).toBe(false);
  });

  it('fails the default sync path and answers the desktop-only operations harmlessly', async () => {
    const { bridge } = await browserFixture();
    expect(bridge.isDesktop).toBe(false);
    expect(bridge.platform).toBe('web');
    await expect(bridge.getDefaultSyncPath('x')).rejects.toThrow('Default sync paths are unavailable in browser mode');
    expect(await bridge.copyFilesToFolder({ targetFolder: 'nuvok-web://a', sources: ['/x'] })).toBe(0);
    expect(await bridge.isRunOnStartup()).toBe(false);
    expect(bridge.setBadgeCount).toBeUndefined();
    expect(bridge.simulateInput).toBeUndefined();
  });
});

describe('mobile bridge', () => {
  it('creates private folders labelled in the folder list, and renames the label', async () => {
    const { host, path, root } = await mobileFixture();
    expect(path).toMatch(/^nuvok-opfs:\/\/id-\d+$/);
    expect(root.at(path.slice(13))).toBeInstanceOf(FakeDirectory);
    expect(host.folders()).toEqual([{ syntheticPath: path, label: 'Locker', createdAt: 1_700_000_000_000 }]);
    host.renameFolder(path, 'Family');
    expect(host.folders()[0].label).toBe('Family');
  });

  it('has no rename, no drag and drop, and no default sync path', async () => {
    const { bridge } = await mobileFixture();
    expect(bridge.platform).toBe('mobile');
    expect(bridge.renameFile).toBeUndefined();
    await expect(bridge.getDefaultSyncPath('x')).rejects.toThrow('Default sync paths are unavailable on mobile');
    expect(typeof bridge.onDragDrop(() => {})).toBe('function');
  });

  it('adds picked files under their path below the picked folder and reports one change', async () => {
    const { host, bridge, path, folder } = await mobileFixture();
    const inFolder = new File(['deep'], 'c.txt');
    Object.defineProperty(inFolder, 'webkitRelativePath', { value: 'Picked/sub/c.txt' });
    const changes: string[] = [];
    bridge.onFolderChange((c) => changes.push(c.folderPath));
    expect(await host.addFilesToFolder(path, [new File(['plain'], 'a.txt'), inFolder])).toBe(2);
    expect((folder.at('a.txt') as FakeFile).text()).toBe('plain');
    expect((folder.at('sub/c.txt') as FakeFile).text()).toBe('deep');
    expect(changes).toEqual([path]);
    expect(await host.addFilesToFolder('nuvok-web://x', [new File(['a'], 'a')])).toBe(0);
  });

  it('hands a private file over as a download and releases its address later', async () => {
    const { host, path, folder, download } = await mobileFixture();
    folder.put('docs/r.pdf', 'pdf');
    expect(await host.downloadFile(path, 'docs/r.pdf')).toBe(true);
    expect(download.clickDownload).toHaveBeenCalledWith('blob:1', 'r.pdf');
    expect(download.revokeObjectURL).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(4_000);
    expect(download.revokeObjectURL).toHaveBeenCalledWith('blob:1');
    expect(await host.downloadFile(path, 'docs/none.pdf')).toBe(false);
  });

  it('drops unreadable or foreign entries of the folder list', async () => {
    const { host, storage, path } = await mobileFixture();
    storage.setItem('nuvok.opfs.folders', JSON.stringify([{ syntheticPath: path, label: 'A' }, { syntheticPath: 'nuvok-web://b' }, 7]));
    expect(host.folders().map((f) => f.syntheticPath)).toEqual([path]);
    storage.setItem('nuvok.opfs.folders', '{broken');
    expect(host.folders()).toEqual([]);
  });
});
