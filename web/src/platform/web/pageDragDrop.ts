// File drags over the page, reported the way the desktop reports its native drags.
import type { Disposer, DragDropEvent } from '../hostBridge';

export interface DragWindow {
  readonly innerWidth: number;
  readonly innerHeight: number;
  addEventListener(type: string, listener: (event: DragEvent) => void): void;
  removeEventListener(type: string, listener: (event: DragEvent) => void): void;
}

// A folder dropped from the desktop arrives as a File with no readable content;
// the drop marks it so the copy can skip it instead of writing an empty file.
const droppedFolders = new WeakSet<File>();

export function isDroppedFolder(file: unknown): boolean {
  return typeof file === 'object' && file !== null && droppedFolders.has(file as File);
}

interface DropItem {
  kind: string;
  getAsFile(): File | null;
  webkitGetAsEntry?(): { isDirectory: boolean } | null;
}

function droppedFiles(data: DataTransfer | null | undefined): File[] {
  if (!data) return [];
  const items = data.items as unknown as ArrayLike<DropItem> | undefined;
  if (!items || items.length === undefined) return data.files ? Array.from(data.files) : [];
  const files: File[] = [];
  for (const item of Array.from(items)) {
    if (item.kind !== 'file') continue;
    const file = item.getAsFile();
    if (!file) continue;
    if (item.webkitGetAsEntry?.()?.isDirectory) droppedFolders.add(file);
    files.push(file);
  }
  return files;
}

export function listenToPageDrags(win: DragWindow, callback: (event: DragDropEvent) => void): Disposer {
  const position = (e: DragEvent) => ({ x: e.clientX, y: e.clientY });
  const onEnter = (e: DragEvent) => {
    e.preventDefault();
    callback({ type: 'enter', paths: [], position: position(e) });
  };
  const onOver = (e: DragEvent) => {
    e.preventDefault();
    callback({ type: 'over', paths: [], position: position(e) });
  };
  // Leaving a child element also fires "dragleave"; only leaving the window counts.
  const onLeave = (e: DragEvent) => {
    const outside = e.clientX <= 0 || e.clientY <= 0 || e.clientX >= win.innerWidth || e.clientY >= win.innerHeight;
    if (outside) callback({ type: 'leave' });
  };
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    const files = droppedFiles(e.dataTransfer);
    callback({ type: 'drop', paths: [], position: position(e), files });
  };
  const listeners: Array<[string, (e: DragEvent) => void]> = [
    ['dragenter', onEnter],
    ['dragover', onOver],
    ['dragleave', onLeave],
    ['drop', onDrop],
  ];
  for (const [type, listener] of listeners) win.addEventListener(type, listener);
  let disposed = false;
  return () => {
    if (disposed) return;
    disposed = true;
    for (const [type, listener] of listeners) win.removeEventListener(type, listener);
  };
}
