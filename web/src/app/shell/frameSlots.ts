// Where the dialogs and overlays of other features mount in the main screen.
// A feature that owns one adds it here; until then the buttons that would open
// it are not shown.
import type { ComponentType } from 'react';
import { FolderBackground } from '../folders';

export interface FrameSlots {
  /** Always mounted above the screen: share viewers, remote control, update dialog, ... */
  overlays?: ReadonlyArray<ComponentType>;
}

export const frameSlots: FrameSlots = {
  overlays: [FolderBackground],
};
