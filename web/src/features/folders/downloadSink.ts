// Where a file read from a sync folder goes in the page: straight to a file the
// user picks where the browser can write one, else into a blob that the browser
// keeps outside the page's memory as it grows, offered as a download at the end.
import { downloadBlob } from '../../shared/lib/download';
import type { ByteSink } from './core/streamDownload';

interface WritableFile {
  write(data: Uint8Array): Promise<void>;
  close(): Promise<void>;
  abort(): Promise<void>;
}
type SavePicker = (options: { suggestedName: string }) => Promise<{ createWritable(): Promise<WritableFile> }>;

/** Null when the user cancelled the save dialog. */
export async function openDownloadSink(name: string): Promise<ByteSink | null> {
  const picker = (window as unknown as { showSaveFilePicker?: SavePicker }).showSaveFilePicker;
  if (picker) {
    try {
      const handle = await picker({ suggestedName: name });
      const writable = await handle.createWritable();
      return { write: (b) => writable.write(b), close: () => writable.close(), abort: () => writable.abort() };
    } catch (error) {
      if ((error as { name?: string })?.name === 'AbortError') return null;
      // No usable picker here: fall back to a download.
    }
  }
  let blob = new Blob([], { type: 'application/octet-stream' });
  return {
    write: async (bytes) => {
      blob = new Blob([blob, bytes as BlobPart], { type: 'application/octet-stream' });
    },
    close: async () => downloadBlob(name, blob, 4_000),
    abort: async () => {
      blob = new Blob([]);
    },
  };
}
