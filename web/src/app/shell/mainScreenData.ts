// What the main screen shows about the account, the paired devices and the
// server: the coordination session's state, followed as it changes.
import { useSyncExternalStore } from 'react';
import type { SessionState, SessionView } from '../../shared/session/sessionState';

export function useSessionState(session: SessionView): SessionState {
  return useSyncExternalStore(
    (changed) => session.subscribe(changed),
    () => session.getState(),
    () => session.getState(),
  );
}

/** The fields of a paired device the frame itself reads. */
export interface FrameDevice {
  id: string;
  online: boolean;
  /** The name this device knows the peer by. */
  name?: string;
}

export type StatusFilter = 'all' | 'online' | 'offline';

export function filterDevices<T extends FrameDevice>(devices: readonly T[], filter: StatusFilter): T[] {
  if (filter === 'all') return [...devices];
  return devices.filter((device) => device.online === (filter === 'online'));
}
