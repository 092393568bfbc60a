import { describe, expect, it } from 'vitest';
import { createFrameDecoder, DecodedFrame, type DecodedImage, type DecodingScope } from './frameDecoding';

const body = (text: string) => ({
  blob: async () => new Blob([text]),
  arrayBuffer: async () => new TextEncoder().encode(text).buffer,
});

/** An engine whose image decoder answers "I420" frames, or refuses the data it is given. */
function engine(options: { decoder?: boolean; track?: boolean; refuse?: boolean; badFrame?: string } = {}) {
  const calls: string[] = [];
  class FakeImageDecoder {
    private readonly text: string;
    constructor(init: { data: ArrayBuffer; type: string }) {
      this.text = new TextDecoder().decode(init.data);
      calls.push(`decoder ${init.type} ${this.text}`);
    }
    async decode(): Promise<{ image: DecodedImage }> {
      if (options.refuse || this.text === options.badFrame) throw new Error('EncodingError');
      const image: DecodedImage = { displayWidth: 1920, displayHeight: 1080, clone: () => image, close: () => void calls.push('frame closed') };
      return { image };
    }
    close(): void {
      calls.push('decoder closed');
    }
  }
  const scope: DecodingScope = {
    ImageDecoder: options.decoder === false ? undefined : FakeImageDecoder,
    MediaStreamTrackGenerator: options.track === false ? undefined : class {},
    VideoFrame: options.track === false ? undefined : class {},
    createImageBitmap: async (blob) => {
      const text = await blob.text();
      calls.push(`bitmap ${text}`);
      if (text === options.badFrame) throw new Error('InvalidStateError');
      return { width: 1280, height: 720 };
    },
  };
  return { calls, scope };
}

describe('frame decoding', () => {
  it('decodes into a video frame where frames are written to a track, and lets the decoder go', async () => {
    const { calls, scope } = engine();
    const frame = await createFrameDecoder(scope)(body('jpeg-1'));
    expect(frame).toBeInstanceOf(DecodedFrame);
    expect([frame.width, frame.height]).toEqual([1920, 1080]);
    frame.close?.();
    expect(calls).toEqual(['decoder image/jpeg jpeg-1', 'decoder closed', 'frame closed']);
  });

  it.each([
    ['no image decoder', { decoder: false }],
    ['no track to write frames to (the canvas takes bitmaps)', { track: false }],
  ])('decodes into bitmaps with %s', async (_, options) => {
    const { calls, scope } = engine(options);
    const frame = await createFrameDecoder(scope)(body('jpeg-2'));
    expect([frame.width, frame.height]).toEqual([1280, 720]);
    expect(calls).toEqual(['bitmap jpeg-2']);
  });

  it('falls back to bitmaps for the refused frame and every later one', async () => {
    const { calls, scope } = engine({ refuse: true });
    const decode = createFrameDecoder(scope);
    expect((await decode(body('jpeg-3'))).width).toBe(1280);
    expect((await decode(body('jpeg-4'))).width).toBe(1280);
    expect(calls).toEqual(['decoder image/jpeg jpeg-3', 'decoder closed', 'bitmap jpeg-3', 'bitmap jpeg-4']);
  });

  it('fails a frame that neither decoder takes, and keeps to video frames after it', async () => {
    const { calls, scope } = engine({ badFrame: 'broken' });
    const decode = createFrameDecoder(scope);
    await expect(decode(body('broken'))).rejects.toThrow('InvalidStateError');
    expect(await decode(body('jpeg-5'))).toBeInstanceOf(DecodedFrame);
    expect(calls).toEqual(['decoder image/jpeg broken', 'decoder closed', 'bitmap broken', 'decoder image/jpeg jpeg-5', 'decoder closed']);
  });
});
