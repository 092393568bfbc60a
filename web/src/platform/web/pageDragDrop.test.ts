import { describe, expect, it } from 'vitest';
import type { DragDropEvent } from '../hostBridge';
import { isDroppedFolder, listenToPageDrags, type DragWindow } from './pageDragDrop';

class FakeWindow implements DragWindow {
  innerWidth = 800;
  innerHeight = 600;
  readonly listeners = new Map<string, Set<(e: DragEvent) => void>>();
  addEventListener(type: string, l: (e: DragEvent) => void) {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(l);
  }
  removeEventListener(type: string, l: (e: DragEvent) => void) {
    this.listeners.get(type)?.delete(l);
  }
  fire(type: string, clientX: number, clientY: number, files?: File[], items?: unknown[]) {
    let prevented = false;
    const event = { clientX, clientY, preventDefault: () => (prevented = true), dataTransfer: files ? { files, items } : null };
    for (const l of this.listeners.get(type) ?? []) l(event as unknown as DragEvent);
    return prevented;
  }
}

describe('page drags', () => {
  it('reports enter, over and drop with client positions and reports a leave only at the window edge', () => {
    const win = new FakeWindow();
    const seen: DragDropEvent[] = [];
    const dispose = listenToPageDrags(win, (e) => seen.push(e));
    const file = new File(['x'], 'x.txt');
    expect(win.fire('dragenter', 10, 20)).toBe(true);
    expect(win.fire('dragover', 11, 21)).toBe(true);
    win.fire('dragleave', 400, 300);
    win.fire('dragleave', 800, 300);
    win.fire('dragleave', 5, 0);
    expect(win.fire('drop', 12, 22, [file])).toBe(true);
    expect(seen).toEqual([
      { type: 'enter', paths: [], position: { x: 10, y: 20 } },
      { type: 'over', paths: [], position: { x: 11, y: 21 } },
      { type: 'leave' },
      { type: 'leave' },
      { type: 'drop', paths: [], position: { x: 12, y: 22 }, files: [file] },
    ]);
    dispose();
    expect([...win.listeners.values()].every((s) => s.size === 0)).toBe(true);
  });

  it('marks a dropped folder so the copy can skip it, and keeps files as they are', () => {
    const win = new FakeWindow();
    const seen: DragDropEvent[] = [];
    listenToPageDrags(win, (e) => seen.push(e));
    const folder = new File([], 'Holiday');
    const file = new File(['x'], 'x.txt');
    const item = (f: File, isDirectory: boolean) => ({ kind: 'file', getAsFile: () => f, webkitGetAsEntry: () => ({ isDirectory }) });
    win.fire('drop', 1, 1, [folder, file], [item(folder, true), item(file, false), { kind: 'string', getAsFile: () => null }]);
    expect(seen[0].files).toEqual([folder, file]);
    expect([isDroppedFolder(folder), isDroppedFolder(file), isDroppedFolder(null)]).toEqual([true, false, false]);
  });
});
