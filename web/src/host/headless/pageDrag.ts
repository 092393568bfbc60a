import type { DragDropEvent, Disposer } from '../hostBridge';

/**
 * The page's own drag events as host drag-and-drop events. A leave is reported
 * only when the pointer reaches the window's edge, not when it crosses into a
 * child element.
 */
export function listenPageDrag(win: Window | undefined, callback: (event: DragDropEvent) => void): Disposer {
  if (!win) return () => {};
  const position = (e: DragEvent) => ({ x: e.clientX, y: e.clientY });
  const enter = (e: DragEvent) => {
    e.preventDefault();
    callback({ type: 'enter', paths: [], position: position(e) });
  };
  const over = (e: DragEvent) => {
    e.preventDefault();
    callback({ type: 'over', paths: [], position: position(e) });
  };
  const leave = (e: DragEvent) => {
    if (e.clientX <= 0 || e.clientY <= 0 || e.clientX >= win.innerWidth || e.clientY >= win.innerHeight) {
      callback({ type: 'leave' });
    }
  };
  const drop = (e: DragEvent) => {
    e.preventDefault();
    callback({ type: 'drop', paths: [], position: position(e), files: Array.from(e.dataTransfer?.files ?? []) });
  };
  win.addEventListener('dragenter', enter);
  win.addEventListener('dragover', over);
  win.addEventListener('dragleave', leave);
  win.addEventListener('drop', drop);
  return () => {
    win.removeEventListener('dragenter', enter);
    win.removeEventListener('dragover', over);
    win.removeEventListener('dragleave', leave);
    win.removeEventListener('drop', drop);
  };
}
