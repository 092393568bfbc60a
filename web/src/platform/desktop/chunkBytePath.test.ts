import { describe, expect, it } from 'vitest';
import { FakeNativeHost } from '../testing/fakeNativeHost';
import { createChunkBytePath, type ChunkFetch } from './chunkBytePath';
import { createDesktopBridge } from './desktopBridge';

const BASE = 'http://127.0.0.1:4000/secret/chunk';

function endpoint(status: number, body: Uint8Array | string = new Uint8Array()) {
  const requests: Array<{ url: URL; method: string; body?: Uint8Array }> = [];
  const fetchChunk: ChunkFetch = async (url, init) => {
    requests.push({ url: new URL(url), method: init.method, body: init.body });
    const bytes = typeof body === 'string' ? new TextEncoder().encode(body) : body;
    return {
      status,
      arrayBuffer: async () => bytes.slice().buffer,
      text: async () => new TextDecoder().decode(bytes),
    };
  };
  return { requests, path: createChunkBytePath(BASE, fetchChunk) };
}

// Names the shell must decode back exactly: spaces, plus signs, "&", "=", "%", non-ASCII.
const file = { folderPath: '/home/u/My Docs+1', relativePath: 'a&b=c/%20 ü.txt' };

describe('chunk byte path', () => {
  it('reads with GET and every argument in the query, intact', async () => {
    const { requests, path } = endpoint(200, new Uint8Array([1, 2, 3]));
    expect(await path.read({ ...file, offset: 65536, size: 3 })).toEqual(new Uint8Array([1, 2, 3]));
    const { url, method } = requests[0];
    expect(method).toBe('GET');
    expect(`${url.origin}${url.pathname}`).toBe(BASE);
    expect(Object.fromEntries(url.searchParams)).toEqual({ ...file, offset: '65536', size: '3' });
  });

  it('writes the bytes themselves as the body, with the final length in the query', async () => {
    const { requests, path } = endpoint(204);
    const whole = new Uint8Array([9, 8, 7, 6, 5]);
    expect(await path.write({ ...file, offset: 2, data: whole.subarray(2, 4), totalSize: 5 })).toBe(true);
    expect(requests[0].method).toBe('POST');
    expect(Object.fromEntries(requests[0].url.searchParams)).toEqual({ ...file, offset: '2', totalSize: '5' });
    expect(Array.from(requests[0].body!)).toEqual([7, 6]);
  });

  it('answers null when there is no chunk', async () => {
    expect(await endpoint(204).path.read({ ...file, offset: 0, size: 1 })).toBeNull();
  });

  it.each([
    [422, 'Path traversal detected', 'Path traversal detected'],
    [400, 'missing or unreadable chunk argument: offset', 'missing or unreadable chunk argument: offset'],
    [413, '', 'chunk endpoint answered 413'],
    [404, '', 'chunk endpoint answered 404'],
  ])('rejects a %i answer with the native text', async (status, body, text) => {
    const { path } = endpoint(status, body);
    await expect(path.read({ ...file, offset: 0, size: 1 })).rejects.toBe(text);
    await expect(path.write({ ...file, offset: 0, data: new Uint8Array([1]), totalSize: 1 })).rejects.toBe(text);
  });
});

describe('desktop bridge byte methods', () => {
  const fetchStub: ChunkFetch = async () => ({ status: 204, arrayBuffer: async () => new ArrayBuffer(0), text: async () => '' });

  it.each([
    ['the shell serves chunks', 'http://127.0.0.1:1/s/chunk', fetchStub, true],
    ['the endpoint is not running', '', fetchStub, false],
    ['the window cannot fetch', 'http://127.0.0.1:1/s/chunk', undefined, false],
    ['the shell predates the endpoint', undefined, fetchStub, false],
  ])('are offered only when %s', (_name, chunkUrl, fetch, offered) => {
    const host = new FakeNativeHost();
    if (chunkUrl !== undefined) Object.assign(host, { chunkUrl: () => chunkUrl });
    const bridge = createDesktopBridge(host, { fetch });
    expect(typeof bridge.readFileChunkBytes === 'function').toBe(offered);
    expect(typeof bridge.writeFileChunkBytes === 'function').toBe(offered);
  });
});
