// Everything remote control lays over the main screen: viewer, prompts, banner.
import { useEffect } from 'react';
import type { HostBridge } from '../../platform/hostBridge';
import { ControlledBanner } from './ControlledBanner';
import type { KnownDevice, RemoteControl } from './core/remoteControl';
import { RemoteApprovalPrompt, RemotePinPrompt } from './RemotePrompts';
import { RemoteViewer } from './RemoteViewer';

export function RemoteOverlays({ remote, bridge, devices }: { remote: RemoteControl; bridge: HostBridge | null; devices: readonly KnownDevice[] }) {
  useEffect(() => remote.setKnownDevices(devices), [remote, devices]);
  return (
    <>
      <RemoteViewer remote={remote} bridge={bridge} />
      <RemotePinPrompt remote={remote} />
      <RemoteApprovalPrompt remote={remote} />
      <ControlledBanner remote={remote} />
    </>
  );
}
