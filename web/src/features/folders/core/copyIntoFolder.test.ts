import { describe, expect, it } from 'vitest';
import { copyFilesIntoFolder, partialNameFor, relativePathOfFile, type CopyBridge, type CopyProgress, type SourceFile } from './copyIntoFolder';

function file(name: string, size: number, opts: { rel?: string; unreadable?: boolean; failFrom?: number } = {}): SourceFile {
  const bytes = new Uint8Array(size).map((_, i) => i % 251);
  return {
    name,
    size,
    webkitRelativePath: opts.rel ?? '',
    slice: (start, end) => ({
      arrayBuffer: async () => {
        if (opts.unreadable || (opts.failFrom !== undefined && start >= opts.failFrom)) throw new DOMException('A requested file could not be read', 'NotReadableError');
        return bytes.slice(start, end).buffer;
      },
    }),
  };
}

type Call = { op: string; [k: string]: unknown };

function fakeBridge(opts: { falseAt?: number; rejectAt?: number; rename?: boolean } = {}) {
  const calls: Call[] = [];
  let writes = 0;
  const bridge: CopyBridge = {
    writeFileChunk: async ({ relativePath, offset, base64Data, totalSize }) => {
      writes += 1;
      calls.push({ op: 'write', relativePath, offset, length: base64Data.length, totalSize });
      if (writes === opts.rejectAt) throw 'disk full';
      return writes !== opts.falseAt;
    },
    deleteFile: async ({ relativePath }) => {
      calls.push({ op: 'delete', relativePath });
      return true;
    },
    ...(opts.rename === false
      ? {}
      : {
          renameFile: async ({ fromRelativePath, toRelativePath }) => {
            calls.push({ op: 'rename', fromRelativePath, toRelativePath });
            return true;
          },
        }),
  };
  return { bridge, calls };
}

const deps = (bridge: CopyBridge | null) => ({ bridge, uniqueTag: () => 'T1' });

describe('copying files into a folder through the bridge', () => {
  it('writes a 600 KiB file at 0, 256 Ki and 512 Ki under a partial name, then renames it into place', async () => {
    const { bridge, calls } = fakeBridge();
    const seen: CopyProgress[] = [];
    const result = await copyFilesIntoFolder(deps(bridge), '/f', [file('a.bin', 614_400, { rel: 'Pics/sub/a.bin' })], (p) => seen.push(p));
    expect(result).toEqual({ uploaded: 1, failed: 0 });
    const partial = 'sub/.a.bin.T1.nuvok-part';
    expect(calls).toEqual([
      { op: 'write', relativePath: partial, offset: 0, length: 349_528, totalSize: 614_400 },
      { op: 'write', relativePath: partial, offset: 262_144, length: 349_528, totalSize: 614_400 },
      { op: 'write', relativePath: partial, offset: 524_288, length: 120_152, totalSize: 614_400 },
      { op: 'rename', fromRelativePath: partial, toRelativePath: 'sub/a.bin' },
    ]);
    expect(seen.map((p) => p.fileBytesSent)).toEqual([262_144, 524_288, 614_400]);
  });

  it('writes an empty file as one empty chunk with total size 0', async () => {
    const { bridge, calls } = fakeBridge();
    const seen: CopyProgress[] = [];
    expect(await copyFilesIntoFolder(deps(bridge), '/f', [file('e.txt', 0)], (p) => seen.push(p))).toEqual({ uploaded: 1, failed: 0 });
    expect(calls[0]).toEqual({ op: 'write', relativePath: '.e.txt.T1.nuvok-part', offset: 0, length: 0, totalSize: 0 });
    expect(calls[1].op).toBe('rename');
    expect(seen).toEqual([{ fileIndex: 0, fileCount: 1, fileName: 'e.txt', fileBytesSent: 0, fileTotalBytes: 0 }]);
  });

  it('a false reply stops that file, removes its partial and goes on with the next', async () => {
    const { bridge, calls } = fakeBridge({ falseAt: 2 });
    const result = await copyFilesIntoFolder(deps(bridge), '/f', [file('big', 300_000), file('small', 10)]);
    expect(result).toEqual({ uploaded: 1, failed: 1 });
    expect(calls.map((c) => `${c.op}:${c.relativePath ?? c.toRelativePath}`)).toEqual([
      'write:.big.T1.nuvok-part',
      'write:.big.T1.nuvok-part',
      'delete:.big.T1.nuvok-part',
      'write:.small.T1.nuvok-part',
      'rename:small',
    ]);
  });

  it('a rejected write removes the partial and ends the copy with the failure', async () => {
    const { bridge, calls } = fakeBridge({ rejectAt: 1 });
    await expect(copyFilesIntoFolder(deps(bridge), '/f', [file('x', 5), file('y', 5)])).rejects.toBe('disk full');
    expect(calls.map((c) => c.op)).toEqual(['write', 'delete']);
  });

  it('skips a folder dropped in the browser and counts it failed', async () => {
    const { bridge, calls } = fakeBridge();
    const result = await copyFilesIntoFolder(deps(bridge), '/f', [file('Holiday', 0, { unreadable: true }), file('ok.txt', 3)]);
    expect(result).toEqual({ uploaded: 1, failed: 1 });
    expect(calls.every((c) => c.relativePath !== '.Holiday.T1.nuvok-part')).toBe(true);
  });

  it('skips what the host marks as a dropped folder, and fails a file that stops being readable without stopping the rest', async () => {
    const { bridge, calls } = fakeBridge();
    const folder = file('Pics', 4096);
    const result = await copyFilesIntoFolder({ ...deps(bridge), isFolder: (f) => f === folder }, '/f', [folder, file('gone', 300_000, { failFrom: 262_144 }), file('ok', 1)]);
    expect(result).toEqual({ uploaded: 1, failed: 2 });
    expect(calls.map((c) => `${c.op}:${c.relativePath ?? c.toRelativePath}`)).toEqual([
      'write:.gone.T1.nuvok-part',
      'delete:.gone.T1.nuvok-part',
      'write:.ok.T1.nuvok-part',
      'rename:ok',
    ]);
  });

  it('writes in place where the host cannot rename, and never deletes that file', async () => {
    const { bridge, calls } = fakeBridge({ rename: false, falseAt: 1 });
    expect(await copyFilesIntoFolder(deps(bridge), '/f', [file('a.txt', 4)])).toEqual({ uploaded: 0, failed: 1 });
    expect(calls).toEqual([{ op: 'write', relativePath: 'a.txt', offset: 0, length: 8, totalSize: 4 }]);
  });

  it('counts every file failed without a bridge, and nothing for no files', async () => {
    expect(await copyFilesIntoFolder(deps(null), '/f', [file('a', 1), file('b', 1)])).toEqual({ uploaded: 0, failed: 2 });
    expect(await copyFilesIntoFolder(deps(null), '/f', [])).toEqual({ uploaded: 0, failed: 0 });
  });

  it.each([
    [{ name: 'a.jpg', webkitRelativePath: 'Photos/2024/a.jpg' }, '2024/a.jpg'],
    [{ name: 'a.jpg', webkitRelativePath: '' }, 'a.jpg'],
    [{ name: 'a.jpg', webkitRelativePath: 'Photos/a.jpg' }, 'a.jpg'],
    [{ name: 'a.jpg', webkitRelativePath: '//a.jpg' }, 'a.jpg'],
    [{ name: 'a.jpg', webkitRelativePath: '/' }, 'a.jpg'],
  ])('relative path of %o is %s', (f, expected) => {
    expect(relativePathOfFile(f)).toBe(expected);
  });

  it('keeps partial names in the file’s own folder', () => {
    expect(partialNameFor('a/b/c.txt', 'x')).toBe('a/b/.c.txt.x.nuvok-part');
  });
});
