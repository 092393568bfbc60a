import { describe, expect, it, vi } from 'vitest';
import { copyImage, copyText, toPngBlob, type ClipboardEnv } from './clipboard';

function fakeDocument(copyResult: boolean | 'throw') {
  const body: unknown[] = [];
  const kept = { id: 'user-range' };
  const selection = {
    rangeCount: 1,
    getRangeAt: () => kept,
    removeAllRanges: vi.fn(),
    addRange: vi.fn(),
  };
  const doc = {
    body: { appendChild: (node: unknown) => body.push(node) },
    createElement: () => {
      const area = {
        value: '',
        style: {} as Record<string, string>,
        setAttribute: vi.fn(),
        select: vi.fn(),
        remove: () => body.splice(body.indexOf(area), 1),
      };
      return area;
    },
    getSelection: () => selection,
    execCommand: vi.fn(() => {
      if (copyResult === 'throw') throw new Error('no');
      return copyResult;
    }),
  };
  return { doc: doc as unknown as Document, raw: doc, body, selection, kept };
}

describe('copyText', () => {
  it('uses the clipboard interface when it accepts the text', async () => {
    const writeText = vi.fn(async () => {});
    expect(await copyText('hi', { clipboard: { writeText } })).toBe(true);
    expect(writeText).toHaveBeenCalledWith('hi');
  });

  it('falls back to the copy command on a refusal, then cleans up and restores the selection', async () => {
    const fake = fakeDocument(true);
    const env: ClipboardEnv = { clipboard: { writeText: async () => Promise.reject(new Error('denied')) }, document: fake.doc };
    expect(await copyText('hi', env)).toBe(true);
    expect(fake.raw.execCommand).toHaveBeenCalledWith('copy');
    expect(fake.body).toEqual([]);
    expect(fake.selection.addRange).toHaveBeenCalledWith(fake.kept);
  });

  it.each([
    ['the copy command fails', fakeDocument(false).doc],
    ['the copy command throws', fakeDocument('throw').doc],
    ['there is no document', undefined],
  ])('is false when %s', async (_, doc) => {
    expect(await copyText('hi', { document: doc })).toBe(false);
  });
});

describe('copyImage', () => {
  const decoded = () => ({ width: 640, height: 480, close: vi.fn() });

  function imageEnv(overrides: Partial<ClipboardEnv> = {}) {
    const written: Blob[] = [];
    const image = decoded();
    const drawn: number[][] = [];
    const env: ClipboardEnv = {
      clipboard: { write: async (items) => void written.push(...items.map((i) => (i as unknown as { png: Blob }).png)) },
      ClipboardItem: class {
        png: Blob;
        constructor(items: Record<string, Blob>) {
          this.png = items['image/png'];
        }
      } as unknown as ClipboardEnv['ClipboardItem'],
      decodeImage: async () => image,
      createCanvas: (w, h) => ({
        getContext: () => ({ drawImage: () => void drawn.push([w, h]) }),
        toBlob: (done) => done(new Blob([`png ${w}x${h}`], { type: 'image/png' })),
      }),
      ...overrides,
    };
    return { env, written, image, drawn };
  }

  it('puts a PNG of the same size on the clipboard for a JPEG and releases the decoded image', async () => {
    const { env, written, image, drawn } = imageEnv();
    expect(await copyImage(new Blob(['jpeg'], { type: 'image/jpeg' }), env)).toBe(true);
    expect(drawn).toEqual([[640, 480]]);
    expect(written[0].type).toBe('image/png');
    expect(await written[0].text()).toBe('png 640x480');
    expect(image.close).toHaveBeenCalled();
  });

  it('passes a PNG through unchanged', async () => {
    const png = new Blob(['png'], { type: 'image/png' });
    expect(await toPngBlob(png, {})).toBe(png);
  });

  it('is false without clipboard items and when encoding fails', async () => {
    expect(await copyImage(new Blob(['x'], { type: 'image/png' }), { clipboard: {} })).toBe(false);
    const { env, image } = imageEnv({
      createCanvas: () => ({ getContext: () => ({ drawImage: () => {} }), toBlob: (done) => done(null) }),
    });
    expect(await copyImage(new Blob(['jpeg'], { type: 'image/jpeg' }), env)).toBe(false);
    await expect(toPngBlob(new Blob(['j'], { type: 'image/jpeg' }), env)).rejects.toThrow('png encode failed');
    expect(image.close).toHaveBeenCalled();
  });
});
