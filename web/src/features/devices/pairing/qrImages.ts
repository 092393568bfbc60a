// Pictures in and out of the pairing dialog: the QR drawing as a 512 x 512
// PNG, and a QR code read from a picture or a video frame.
import jsQR from 'jsqr';

export const QR_PNG_SIZE = 512;
export const QR_PNG_MARGIN = 32;

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('image failed to load'));
    image.src = src;
  });
}

/** The drawn QR on white, 448 px square at 32 px from the edges, as PNG. */
export async function qrSvgToPng(svg: SVGSVGElement): Promise<Blob> {
  const text = new XMLSerializer().serializeToString(svg);
  const image = await loadImage(`data:image/svg+xml;charset=utf-8,${encodeURIComponent(text)}`);
  const canvas = document.createElement('canvas');
  canvas.width = QR_PNG_SIZE;
  canvas.height = QR_PNG_SIZE;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no 2d context');
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, QR_PNG_SIZE, QR_PNG_SIZE);
  const inner = QR_PNG_SIZE - 2 * QR_PNG_MARGIN;
  ctx.drawImage(image, QR_PNG_MARGIN, QR_PNG_MARGIN, inner, inner);
  return new Promise((resolve, reject) => canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('PNG encoding failed'))), 'image/png'));
}

/** The text of a QR code in RGBA pixels, or null. */
export function decodeQr(pixels: Uint8ClampedArray, width: number, height: number): string | null {
  const found = jsQR(pixels, width, height);
  return found && found.data ? found.data : null;
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(file);
  });
}

/** A picture's QR text at its natural size; null when it holds none; rejects when it is no image. */
export async function decodeQrPicture(file: Blob): Promise<string | null> {
  const image = await loadImage(await readAsDataUrl(file));
  const canvas = document.createElement('canvas');
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  ctx.drawImage(image, 0, 0);
  const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
  return decodeQr(data, canvas.width, canvas.height);
}

/** The QR text in the video's current frame, at the camera's own resolution. */
export function decodeVideoFrame(video: HTMLVideoElement, canvas: HTMLCanvasElement): string | null {
  const width = video.videoWidth;
  const height = video.videoHeight;
  if (!width || !height) return null;
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) return null;
  ctx.drawImage(video, 0, 0, width, height);
  return decodeQr(ctx.getImageData(0, 0, width, height).data, width, height);
}

/** The back camera when there is one: a preference, so that a desktop webcam still serves. */
export const CAMERA_CONSTRAINTS: MediaStreamConstraints = { video: { facingMode: { ideal: 'environment' } }, audio: false };
