// Turning an attached file into what is sent: unchanged, or re-encoded smaller.
import { readBlobAsDataUrl } from './dataUrls';
import { downscaledSize, RECODE_QUALITY } from './composerRules';
import type { PreparedImage } from './shareSignals';

export interface DecodedBitmap {
  width: number;
  height: number;
  close(): void;
}

export interface EncodingCanvas {
  getContext(kind: '2d'): { drawImage(image: DecodedBitmap, x: number, y: number, w: number, h: number): void } | null;
  toBlob(done: (blob: Blob | null) => void, type: string, quality?: number): void;
}

/** What image preparation uses from the page; injected by tests. */
export interface ImageEnv {
  decode(blob: Blob): Promise<DecodedBitmap>;
  createCanvas(width: number, height: number): EncodingCanvas;
}

const encode = (canvas: EncodingCanvas, type: string) =>
  new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, type, RECODE_QUALITY));

/** The image at most 2048 pixels on its longer side, as WebP, else JPEG. */
export async function downscaleImage(image: Blob, env: ImageEnv): Promise<{ blob: Blob; width: number; height: number }> {
  const bitmap = await env.decode(image);
  try {
    const { width, height } = downscaledSize(bitmap.width, bitmap.height);
    const canvas = env.createCanvas(width, height);
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no 2d context');
    context.drawImage(bitmap, 0, 0, width, height);
    const webp = await encode(canvas, 'image/webp');
    if (webp && webp.type === 'image/webp') return { blob: webp, width, height };
    const jpeg = await encode(canvas, 'image/jpeg');
    if (jpeg) return { blob: jpeg, width, height };
    throw new Error('encode failed');
  } finally {
    bitmap.close();
  }
}

/** The re-encoded version of an attached file. */
export async function prepareCandidate(file: Blob, env: ImageEnv): Promise<PreparedImage> {
  const result = await downscaleImage(file, env);
  return {
    dataUrl: await readBlobAsDataUrl(result.blob),
    mime: result.blob.type || 'image/webp',
    width: result.width,
    height: result.height,
    sizeBytes: result.blob.size,
    original: false,
  };
}

/** The file unchanged; a file that does not decode has size 0 x 0. A file that cannot be read fails. */
export async function prepareImageForShare(file: Blob, env: ImageEnv): Promise<PreparedImage> {
  const dataUrl = await readBlobAsDataUrl(file);
  let width = 0;
  let height = 0;
  try {
    const bitmap = await env.decode(file);
    width = bitmap.width;
    height = bitmap.height;
    bitmap.close();
  } catch {
    // not measurable: sent with 0 x 0
  }
  return { dataUrl, mime: file.type, width, height, sizeBytes: file.size, original: true };
}
