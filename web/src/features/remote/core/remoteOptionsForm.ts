// Loading and saving the options dialog: this device's trust in a peer (on the
// server, written only by the controlled device) and how it connects to that peer.
import type { KeyValueStorage } from '../../../shared/lib/storage';
import { remoteOptions, saveRemoteOptions, type RemoteOptions } from './settingsStore';

export interface TrustFields {
  allowUnattended: boolean;
  viewOnly: boolean;
  autoEntireScreen: boolean;
}

export const defaultTrust: TrustFields = { allowUnattended: false, viewOnly: false, autoEntireScreen: true };

export interface TrustCalls {
  getRemoteTrust(hostDeviceId: string): Promise<{ trusts?: Array<Partial<TrustFields> & { controllerDeviceId: string }> }>;
  setRemoteTrust(record: TrustFields & { hostDeviceId: string; controllerDeviceId: string }): Promise<unknown>;
}

export async function loadOptionsForm(
  api: TrustCalls,
  storage: KeyValueStorage,
  hostDeviceId: string,
  controllerDeviceId: string,
): Promise<{ trust: TrustFields; options: RemoteOptions }> {
  const options = remoteOptions(storage, controllerDeviceId);
  let trust = { ...defaultTrust };
  try {
    const reply = await api.getRemoteTrust(hostDeviceId);
    const record = reply?.trusts?.find((t) => t.controllerDeviceId === controllerDeviceId);
    if (record) {
      trust = {
        allowUnattended: record.allowUnattended === true,
        viewOnly: record.viewOnly === true,
        autoEntireScreen: record.autoEntireScreen !== false,
      };
    }
  } catch (error) {
    console.warn('[remote-options] failed to load trust:', error);
  }
  return { trust, options };
}

/** The trust record first; the local options only once the server has taken it. */
export async function saveOptionsForm(
  api: TrustCalls,
  storage: KeyValueStorage,
  hostDeviceId: string,
  controllerDeviceId: string,
  trust: TrustFields,
  options: RemoteOptions,
): Promise<boolean> {
  try {
    await api.setRemoteTrust({ hostDeviceId, controllerDeviceId, ...trust });
  } catch (error) {
    console.error('[remote-options] failed to save:', error);
    return false;
  }
  saveRemoteOptions(storage, controllerDeviceId, options);
  return true;
}
