// What lies under an open dialog is seen only through the dialog's blurred
// backdrop, and every frame drawn beneath it makes the blur of the whole window
// be drawn again. So while a dialog is open, the screen beneath holds its
// animations still: CSS ones through a class, scripted ones through `useStill`.
import { createContext, useContext, useSyncExternalStore } from 'react';

let openDialogs = 0;
const listeners = new Set<() => void>();

function changeOpenDialogs(by: number): void {
  openDialogs += by;
  for (const listener of listeners) listener();
}

/** A dialog is open until the function answered is called (once). */
export function holdDialogOpen(): () => void {
  changeOpenDialogs(1);
  let held = true;
  return () => {
    if (!held) return;
    held = false;
    changeOpenDialogs(-1);
  };
}

export function dialogOpen(): boolean {
  return openDialogs > 0;
}

/** Whether any dialog is open now; the component draws again when that changes. */
export function useDialogOpen(): boolean {
  return useSyncExternalStore(
    (changed) => {
      listeners.add(changed);
      return () => listeners.delete(changed);
    },
    dialogOpen,
    () => false,
  );
}

/** True in the part of the page that holds its animations still (under an open dialog). */
export const StillContext = createContext(false);

export function useStill(): boolean {
  return useContext(StillContext);
}
