// What the main screen shows about the account, the paired devices and the server. The
// coordination session fills these in; until it is signed in, the screen shows the sign-in card.
import { useMemo } from 'react';
import { loadIdentity } from '../../services/identity';
import { getAuthToken } from '../../services/server/settings';
import type { AccountSummary } from './nav/pages';

/** The fields of a paired device the frame itself reads. */
export interface FrameDevice {
  id: string;
  online: boolean;
  /** The name this device knows the peer by. */
  name?: string;
}

export interface PendingRequest {
  id: string;
}

export interface MainScreenData {
  signedIn: boolean;
  account: AccountSummary | null;
  devices: readonly FrameDevice[];
  pendingRequests: readonly PendingRequest[];
  serverConnected: boolean;
  /** This device's ID, when it can be read. */
  deviceId: string | null;
}

function readDeviceId(): string | null {
  try {
    return loadIdentity().deviceId;
  } catch (error) {
    console.warn('[nuvok] reading the device identity failed', error);
    return null;
  }
}

export function useMainScreenData(): MainScreenData {
  return useMemo(
    () => ({
      signedIn: Boolean(getAuthToken()),
      account: null,
      devices: [],
      pendingRequests: [],
      serverConnected: false,
      deviceId: readDeviceId(),
    }),
    [],
  );
}

export type StatusFilter = 'all' | 'online' | 'offline';

export function filterDevices<T extends FrameDevice>(devices: readonly T[], filter: StatusFilter): T[] {
  if (filter === 'all') return [...devices];
  return devices.filter((device) => device.online === (filter === 'online'));
}
