import { useSyncExternalStore } from 'react';
import type { RemoteControl, RemoteViewState } from './core/remoteControl';

/** The session keeper's view state, re-rendering on every change. */
export function useRemoteState(remote: RemoteControl): RemoteViewState {
  return useSyncExternalStore(
    (changed) => remote.subscribe(changed),
    () => remote.state,
    () => remote.state,
  );
}
