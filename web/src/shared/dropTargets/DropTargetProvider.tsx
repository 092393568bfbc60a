import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { idleDrag, markedFolderId, nextDragState, type DragDropEvent, type DragState } from './dragState';

export const DROP_FOLDER_ATTRIBUTE = 'data-drop-folder-id';

export interface DropTargetContextValue {
  activeFolderId: number | null;
  isDragging: boolean;
}

const DropTargetContext = createContext<DropTargetContextValue>({ activeFolderId: null, isDragging: false });

/** The innermost marked element under a point, topmost first. */
export function folderIdAtPoint(x: number, y: number): number | null {
  const marked = (el: Element | null) => el?.closest(`[${DROP_FOLDER_ATTRIBUTE}]`) ?? null;
  const all = typeof document.elementsFromPoint === 'function' ? document.elementsFromPoint(x, y) : [];
  if (all.length > 0) {
    for (const el of all) {
      const id = markedFolderId(marked(el)?.getAttribute(DROP_FOLDER_ATTRIBUTE));
      if (id !== null) return id;
    }
    return null;
  }
  return markedFolderId(marked(document.elementFromPoint(x, y))?.getAttribute(DROP_FOLDER_ATTRIBUTE));
}

export interface DropTargetProviderProps {
  bridge: { onDragDrop(callback: (event: DragDropEvent) => void): () => void } | null;
  onDrop: (folderId: number, paths: string[], files: File[]) => void;
  children?: ReactNode;
}

/** Follows the host's file drags for everything inside it. */
export function DropTargetProvider({ bridge, onDrop, children }: DropTargetProviderProps) {
  const [shown, setShown] = useState<DropTargetContextValue>({ activeFolderId: null, isDragging: false });
  const state = useRef<DragState>(idleDrag);
  const latestDrop = useRef(onDrop);
  latestDrop.current = onDrop;

  useEffect(() => {
    if (!bridge?.onDragDrop) return;
    return bridge.onDragDrop((event) => {
      const next = nextDragState(state.current, event, folderIdAtPoint);
      state.current = next.state;
      setShown((prev) =>
        prev.activeFolderId === next.state.activeFolderId && prev.isDragging === next.state.isDragging
          ? prev
          : { activeFolderId: next.state.activeFolderId, isDragging: next.state.isDragging },
      );
      if (next.drop) latestDrop.current(next.drop.folderId, next.drop.paths, next.drop.files);
    });
  }, [bridge]);

  return <DropTargetContext.Provider value={shown}>{children}</DropTargetContext.Provider>;
}

/** The whole drag state: whether files are dragged over the window, and the folder under the pointer. */
export function useDropTargetState(): DropTargetContextValue {
  return useContext(DropTargetContext);
}

export function useDropTarget(folderId: number | null): { isActive: boolean; isDragging: boolean } {
  const ctx = useContext(DropTargetContext);
  return { isActive: folderId !== null && ctx.activeFolderId === folderId, isDragging: ctx.isDragging };
}

/** Spread onto an element to make it the drop target of a folder. */
export function dropTargetProps(folderId: number | null): Record<string, string> {
  return folderId === null ? {} : { [DROP_FOLDER_ATTRIBUTE]: String(folderId) };
}
