// What sharing takes from the real page: image decoding and canvases, saving
// outside the desktop, and painting the screenshot onto a canvas.
import { downloadBlob } from '../../shared/lib/download';
import type { ImageEnv } from './core/imagePreparation';
import type { SaveElsewhere } from './core/sharingController';

export const pageImageEnv: ImageEnv = {
  decode: (blob) => createImageBitmap(blob),
  createCanvas: (width, height) => {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return canvas as unknown as ReturnType<ImageEnv['createCanvas']>;
  },
};

type SavePickerWindow = Window & {
  showSaveFilePicker?: (options: { suggestedName: string }) => Promise<{
    createWritable(): Promise<{ write(data: Blob): Promise<void>; close(): Promise<void> }>;
  }>;
};

/** The page's save-file picker where it has one, else a download. */
export const pageSaveElsewhere: SaveElsewhere = async (fileName, blob) => {
  const picker = (window as SavePickerWindow).showSaveFilePicker;
  if (picker) {
    try {
      const handle = await picker.call(window, { suggestedName: fileName });
      const writable = await handle.createWritable();
      await writable.write(blob);
      await writable.close();
      return 'saved';
    } catch (error) {
      if ((error as { name?: string } | null)?.name === 'AbortError') return 'cancelled';
      // any other failure: fall back to a download
    }
  }
  downloadBlob(fileName, blob, 5000);
  return 'saved';
};

/** Decodes an image data URL and draws it onto a canvas of its natural size. */
export function dataUrlToCanvas(dataUrl: string, failure = 'failed to decode screenshot'): Promise<HTMLCanvasElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => {
      const canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext('2d');
      if (!context) {
        reject(new Error('no 2d context'));
        return;
      }
      context.drawImage(image, 0, 0);
      resolve(canvas);
    };
    image.onerror = () => reject(new Error(failure));
    image.src = dataUrl;
  });
}

/**
 * Runs after the next two frames have been drawn. A hidden window draws no
 * frames, so a short timer stands in for them there.
 */
export function afterTwoFrames(fn: () => void): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    fn();
  };
  requestAnimationFrame(() => requestAnimationFrame(once));
  setTimeout(once, 100);
}
