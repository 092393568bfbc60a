// Clipboard writes that never throw: every failure ends as false and the caller decides.

interface TextClipboard {
  writeText?: (text: string) => Promise<void>;
  write?: (items: ClipboardItem[]) => Promise<void>;
}

interface DecodedImage {
  width: number;
  height: number;
  close(): void;
}

interface PngCanvas {
  getContext(kind: '2d'): { drawImage(image: DecodedImage, x: number, y: number): void } | null;
  toBlob(done: (blob: Blob | null) => void, type: string): void;
}

/** What the clipboard operations use from the page; injected by tests. */
export interface ClipboardEnv {
  clipboard?: TextClipboard;
  document?: Document;
  ClipboardItem?: new (items: Record<string, Blob>) => ClipboardItem;
  decodeImage?: (blob: Blob) => Promise<DecodedImage>;
  createCanvas?: (width: number, height: number) => PngCanvas;
}

export function pageClipboardEnv(): ClipboardEnv {
  const hasWindow = typeof window !== 'undefined';
  return {
    clipboard: typeof navigator !== 'undefined' ? navigator.clipboard : undefined,
    document: typeof document !== 'undefined' ? document : undefined,
    ClipboardItem: hasWindow && typeof window.ClipboardItem === 'function' ? window.ClipboardItem : undefined,
    decodeImage:
      typeof createImageBitmap === 'function' ? (blob) => createImageBitmap(blob) as Promise<DecodedImage> : undefined,
    createCanvas:
      typeof document !== 'undefined'
        ? (width, height) => {
            const canvas = document.createElement('canvas');
            canvas.width = width;
            canvas.height = height;
            return canvas as unknown as PngCanvas;
          }
        : undefined,
  };
}

/** The browser's copy command on an off-screen text area, keeping the user's selection. */
function copyWithCommand(text: string, doc: Document): boolean {
  const area = doc.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.top = '-9999px';
  area.style.left = '-9999px';
  area.style.opacity = '0';
  doc.body.appendChild(area);
  const selection = doc.getSelection();
  const kept = selection && selection.rangeCount > 0 ? selection.getRangeAt(0) : null;
  try {
    area.select();
    return doc.execCommand('copy');
  } finally {
    area.remove();
    if (selection && kept) {
      selection.removeAllRanges();
      selection.addRange(kept);
    }
  }
}

/** True when the text reached the clipboard. */
export async function copyText(text: string, env: ClipboardEnv = pageClipboardEnv()): Promise<boolean> {
  if (env.clipboard?.writeText) {
    try {
      await env.clipboard.writeText(text);
      return true;
    } catch {
      // refused (no focus, no permission): try the copy command
    }
  }
  if (!env.document) return false;
  try {
    return copyWithCommand(text, env.document);
  } catch {
    return false;
  }
}

/** The image as PNG: a PNG is used unchanged, anything else is redrawn at its own size. */
export async function toPngBlob(image: Blob, env: ClipboardEnv = pageClipboardEnv()): Promise<Blob> {
  if (image.type === 'image/png') return image;
  if (!env.decodeImage || !env.createCanvas) throw new Error('no 2d context');
  const decoded = await env.decodeImage(image);
  try {
    const canvas = env.createCanvas(decoded.width, decoded.height);
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no 2d context');
    context.drawImage(decoded, 0, 0);
    const png = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
    if (!png) throw new Error('png encode failed');
    return png;
  } finally {
    decoded.close();
  }
}

/** True when the image reached the clipboard as PNG. */
export async function copyImage(image: Blob, env: ClipboardEnv = pageClipboardEnv()): Promise<boolean> {
  if (!env.clipboard?.write || !env.ClipboardItem) return false;
  try {
    const png = await toPngBlob(image, env);
    await env.clipboard.write([new env.ClipboardItem({ 'image/png': png })]);
    return true;
  } catch {
    return false;
  }
}
