import { describe, expect, it } from 'vitest';
import { canSend, chooseRecipient, downscaledSize, firstImageFile, imageToSend, needsCandidate, shareDevicesOf } from './composerRules';
import { downscaleImage, prepareCandidate, prepareImageForShare, type ImageEnv } from './imagePreparation';

describe('composer rules', () => {
  it('re-encodes only above 1.5 MiB', () => {
    expect(needsCandidate(1_572_864)).toBe(false);
    expect(needsCandidate(1_572_865)).toBe(true);
  });

  it.each([
    [4000, 3000, 2048, 1536],
    [1000, 800, 1000, 800],
    [3000, 1, 2048, 1],
    [1, 5000, 1, 2048],
  ])('re-encodes %i x %i at %i x %i', (w, h, ew, eh) => {
    expect(downscaledSize(w, h)).toEqual({ width: ew, height: eh });
  });

  const device = (id: string, online: boolean) => ({ id, name: id, online });
  it.each([
    ['the remembered device when online', [device('a', true), device('b', true)], 'b', 'b'],
    ['the only online device when the remembered one is offline', [device('a', true), device('b', false)], 'b', 'a'],
    ['nobody among two online without a remembered one', [device('a', true), device('b', true)], null, null],
    ['nobody when none is online', [device('a', false)], 'a', null],
  ])('chooses %s', (_, devices, remembered, chosen) => {
    expect(chooseRecipient(devices, remembered)).toBe(chosen);
  });

  it('offers only devices whose pairing is accepted', () => {
    const listed = [
      { id: 'a', name: 'A', platform: 'linux', online: true, status: 'accepted', folders: [] },
      { id: 'b', name: 'B', platform: 'web', online: true, status: 'pending', folders: [] },
      { id: 'c', name: 'C', platform: 'mobile', online: false, status: 'unpaired', folders: [] },
    ];
    expect(shareDevicesOf(listed)).toEqual([{ id: 'a', name: 'A', platform: 'linux', online: true }]);
  });

  it('sends only with content, a recipient and no image being prepared', () => {
    expect(canSend({ text: '  \n', hasImage: false, recipient: 'a', preparing: false })).toBe(false);
    expect(canSend({ text: 'x', hasImage: false, recipient: null, preparing: false })).toBe(false);
    expect(canSend({ text: '', hasImage: true, recipient: 'a', preparing: true })).toBe(false);
    expect(canSend({ text: '', hasImage: true, recipient: 'a', preparing: false })).toBe(true);
  });

  it('takes the first image of a paste or drop', () => {
    expect(firstImageFile([{ type: 'text/plain' }, { type: 'image/png', n: 1 }, { type: 'image/gif' }])).toEqual({ type: 'image/png', n: 1 });
    expect(firstImageFile([{ type: '' }])).toBeNull();
  });
});

describe('image preparation', () => {
  function env(source: { width: number; height: number } | null, encodes: string[]): ImageEnv & { drawn: number[][]; closed: number } {
    const state = { drawn: [] as number[][], closed: 0 };
    return Object.assign(state, {
      decode: async () => {
        if (!source) throw new Error('not an image');
        return { ...source, close: () => void state.closed++ };
      },
      createCanvas: (width: number, height: number) => ({
        getContext: () => ({ drawImage: () => void state.drawn.push([width, height]) }),
        toBlob: (done: (b: Blob | null) => void, type: string) =>
          done(encodes.includes(type) ? new Blob([new Uint8Array(10)], { type }) : type === 'image/webp' ? new Blob([new Uint8Array(3)], { type: 'image/png' }) : null),
      }),
    });
  }

  it('re-encodes as WebP at the reduced size', async () => {
    const e = env({ width: 4000, height: 3000 }, ['image/webp', 'image/jpeg']);
    const result = await downscaleImage(new Blob([]), e);
    expect([result.blob.type, result.width, result.height]).toEqual(['image/webp', 2048, 1536]);
    expect(e.drawn).toEqual([[2048, 1536]]);
    expect(e.closed).toBe(1);
  });

  it('falls back to JPEG where WebP is not encoded, and fails when nothing is', async () => {
    const candidate = await prepareCandidate(new Blob([]), env({ width: 10, height: 10 }, ['image/jpeg']));
    expect(candidate).toMatchObject({ mime: 'image/jpeg', width: 10, height: 10, sizeBytes: 10, original: false });
    expect(candidate.dataUrl.startsWith('data:image/jpeg;base64,')).toBe(true);
    const failing = env({ width: 10, height: 10 }, []);
    await expect(downscaleImage(new Blob([]), failing)).rejects.toThrow('encode failed');
    expect(failing.closed).toBe(1);
  });

  it('sends a file unchanged with its measured size, or 0 x 0 when it does not decode', async () => {
    const file = new Blob([new Uint8Array([1, 2, 3])], { type: 'image/heic' });
    expect(await prepareImageForShare(file, env({ width: 7, height: 5 }, []))).toEqual({
      dataUrl: 'data:image/heic;base64,AQID', mime: 'image/heic', width: 7, height: 5, sizeBytes: 3, original: true,
    });
    expect(await prepareImageForShare(file, env(null, []))).toMatchObject({ width: 0, height: 0 });
  });
});

describe('the image that goes out', () => {
  const candidate = { dataUrl: 'data:image/webp;base64,AA==', mime: 'image/webp', width: 1, height: 1, sizeBytes: 1, original: false };
  const original = { ...candidate, mime: 'image/png', original: true };
  const read = async () => original;

  it('is the candidate unless the original is asked for, and none without a file', async () => {
    const file = new Blob([new Uint8Array(3)]);
    expect(await imageToSend(file, candidate, false, read)).toBe(candidate);
    expect(await imageToSend(file, candidate, true, read)).toBe(original);
    expect(await imageToSend(file, null, false, read)).toBe(original);
    expect(await imageToSend(null, candidate, false, read)).toBeNull();
  });

  it('fails the send when the file cannot be read', async () => {
    await expect(imageToSend(new Blob([]), null, true, () => Promise.reject(new Error('read failed')))).rejects.toThrow('read failed');
  });
});
