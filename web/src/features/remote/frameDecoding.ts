// The native stream's JPEG frames decoded off the page's thread: straight into
// video frames where the page writes frames to a track (the picture stays in
// its own YUV planes, as the encoder takes them: no RGB pass and no conversion
// back), else into bitmaps for the canvas.
import type { FrameBitmap, FrameReaderEnv } from './core/frameReader';

export interface VideoFrameLike {
  clone(): VideoFrameLike;
  close(): void;
}

export interface DecodedImage extends VideoFrameLike {
  readonly displayWidth: number;
  readonly displayHeight: number;
}

type ImageDecoderCtor = new (init: { data: ArrayBuffer; type: string }) => {
  decode(): Promise<{ image: DecodedImage }>;
  close(): void;
};

/** What the page's engine offers for decoding (the page's own globals in the program). */
export interface DecodingScope {
  ImageDecoder?: ImageDecoderCtor;
  /** Present where frames can be written to a track. */
  MediaStreamTrackGenerator?: unknown;
  VideoFrame?: unknown;
  createImageBitmap(image: Blob): Promise<FrameBitmap>;
}

/** A JPEG decoded into a video frame; the frame sink writes `frame` itself. */
export class DecodedFrame implements FrameBitmap {
  constructor(readonly frame: DecodedImage) {}
  get width(): number {
    return this.frame.displayWidth;
  }
  get height(): number {
    return this.frame.displayHeight;
  }
  close(): void {
    this.frame.close();
  }
}

export function createFrameDecoder(scope: DecodingScope): FrameReaderEnv['decode'] {
  const Decoder = scope.ImageDecoder;
  let direct = Boolean(Decoder && scope.MediaStreamTrackGenerator && scope.VideoFrame);
  return async (body) => {
    if (!direct || !Decoder) return scope.createImageBitmap(await body.blob());
    const bytes = await body.arrayBuffer();
    let decoder: InstanceType<ImageDecoderCtor> | null = null;
    let image: DecodedImage | null = null;
    try {
      decoder = new Decoder({ data: bytes, type: 'image/jpeg' });
      image = (await decoder.decode()).image;
    } catch {
      image = null;
    } finally {
      decoder?.close();
    }
    if (image) return new DecodedFrame(image);
    // A frame the bitmap decoder takes but this one refused: the engine's
    // decoder cannot do these frames, so bitmaps from then on. A frame both
    // refuse is a bad frame, and fails as one.
    const bitmap = await scope.createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }));
    direct = false;
    return bitmap;
  };
}
