export { DropTargetProvider, dropTargetProps, folderIdAtPoint, useDropTarget, useDropTargetState, DROP_FOLDER_ATTRIBUTE, type DropTargetContextValue } from './DropTargetProvider';
export { nextDragState, idleDrag, type DragState, type DropRequest } from './dragState';
