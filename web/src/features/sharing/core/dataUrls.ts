// Image bytes as data URLs and Base64 text, the form in which they travel.
import { base64ToBytes, bytesToBase64 } from '../../../shared/lib/base64';

export function buildDataUrl(base64: string, mime: string): string {
  return `data:${mime};base64,${base64}`;
}

/** The text after the first comma; the whole text when there is none. */
export function dataUrlBase64(dataUrl: string): string {
  const comma = dataUrl.indexOf(',');
  return comma < 0 ? dataUrl : dataUrl.slice(comma + 1);
}

/** The bytes of a data URL, typed with its MIME type (or as plain bytes when it names none). */
export function dataUrlToBlob(dataUrl: string): Blob {
  const semicolon = dataUrl.indexOf(';');
  const mime = dataUrl.startsWith('data:') && semicolon > 5 ? dataUrl.slice(5, semicolon) : '';
  const bytes = base64ToBytes(dataUrlBase64(dataUrl));
  return new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mime || 'application/octet-stream' });
}

export async function readBlobAsDataUrl(blob: Blob): Promise<string> {
  let buffer: ArrayBuffer;
  try {
    buffer = await blob.arrayBuffer();
  } catch (error) {
    throw error instanceof Error ? error : new Error('read failed');
  }
  return buildDataUrl(bytesToBase64(new Uint8Array(buffer)), blob.type);
}

const PLAIN_IMAGE_MIME = /^image\/[a-z0-9][a-z0-9.+-]{0,63}$/i;

/** An image type without parameters ("image/png", not "image/png; x=y" nor "text/html"). */
export function isPlainImageMime(mime: unknown): mime is string {
  return typeof mime === 'string' && PLAIN_IMAGE_MIME.test(mime);
}

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

export function isBase64Text(text: string): boolean {
  return BASE64.test(text);
}

/** Bytes held by a Base64 text. */
export function base64ByteLength(text: string): number {
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  return Math.floor((text.length * 3) / 4) - padding;
}
