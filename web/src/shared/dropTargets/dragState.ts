// Follows the host's file drags over the window: which folder is under the
// pointer, and where a drop goes.
/** A host's file-drag event, as the host bridges report it. */
export interface DragDropEvent {
  type: 'enter' | 'over' | 'drop' | 'leave';
  paths?: string[];
  position?: { x: number; y: number };
  files?: File[];
}

export interface DragState {
  activeFolderId: number | null;
  isDragging: boolean;
  /** The native paths given when the drag entered; a drop may come without them. */
  paths: string[];
}

export const idleDrag: DragState = { activeFolderId: null, isDragging: false, paths: [] };

export interface DropRequest {
  folderId: number;
  paths: string[];
  files: File[];
}

export function nextDragState(
  state: DragState,
  event: DragDropEvent,
  folderAt: (x: number, y: number) => number | null,
): { state: DragState; drop: DropRequest | null } {
  const at = event.position ? folderAt(event.position.x, event.position.y) : undefined;
  switch (event.type) {
    case 'enter':
      return {
        state: { isDragging: true, paths: event.paths ?? state.paths, activeFolderId: at === undefined ? state.activeFolderId : at },
        drop: null,
      };
    case 'over':
      return { state: at === undefined ? state : { ...state, activeFolderId: at }, drop: null };
    case 'drop': {
      const paths = event.paths && event.paths.length > 0 ? event.paths : [...state.paths];
      const files = event.files ?? [];
      const target = at === undefined ? state.activeFolderId : at;
      const drop = target !== null && (paths.length > 0 || files.length > 0) ? { folderId: target, paths, files } : null;
      return { state: idleDrag, drop };
    }
    case 'leave':
    default:
      return { state: idleDrag, drop: null };
  }
}

/** The number a drop-target mark carries, when it reads as one. */
export function markedFolderId(text: string | null | undefined): number | null {
  if (text == null || text === '') return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}
