// The controlled device's tray: it names the controller while a session runs,
// and its "End remote session" ends the session as the banner's button does.
import type { RemoteControl } from './remoteControl';

export interface ControllerTray {
  /** The controller's name while a session runs; null after it. */
  name(controller: string | null): void;
  onEndSession(listener: () => void): () => void;
}

export function connectControllerTray(remote: RemoteControl, tray: ControllerTray): () => void {
  let named: string | null = null;
  const stopFollowing = remote.subscribe(() => {
    const controller = remote.state.banner;
    if (controller === named) return;
    named = controller;
    tray.name(controller);
  });
  const stopListening = tray.onEndSession(() => {
    if (remote.state.banner !== null) remote.endRemoteControl(true);
  });
  return () => {
    stopFollowing();
    stopListening();
  };
}
