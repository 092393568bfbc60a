// Loading and saving the options dialog: this device's trust in a peer (on the
// server, written only by the controlled device) and how it connects to that peer.
import type { Clock, TimerHandle } from '../../../shared/lib/clock';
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

export interface OptionsFormState {
  loading: boolean;
  saving: boolean;
  /** True for a moment after a save the server took. */
  saved: boolean;
  trust: TrustFields;
  options: RemoteOptions;
}

export interface OptionsFormDeps {
  api: TrustCalls;
  storage: KeyValueStorage;
  clock: Pick<Clock, 'setTimeout' | 'clearTimeout'>;
  hostDeviceId: string;
  controllerDeviceId: string;
  onSaved?: () => void;
}

const SAVED_SHOWN_MS = 1_500;

/**
 * The options dialog's state for one opening. The stored values are read once;
 * what the user changed since stays as they set it, whenever that reply lands
 * and however often the dialog asks to start, and every change applies to the
 * form as it is now, so quick toggles in a row all hold.
 */
export function createOptionsForm(deps: OptionsFormDeps) {
  let state: OptionsFormState = { loading: true, saving: false, saved: false, trust: defaultTrust, options: remoteOptions(deps.storage, deps.controllerDeviceId) };
  const editedTrust = new Set<keyof TrustFields>();
  const editedOptions = new Set<keyof RemoteOptions>();
  const listeners = new Set<() => void>();
  let reading = false;
  let open = false;
  let savedTimer: TimerHandle | null = null;

  const set = (next: Partial<OptionsFormState>) => {
    state = { ...state, ...next };
    for (const listener of listeners) listener();
  };
  const keepEdited = <T extends object>(loaded: T, current: T, edited: Set<keyof T>): T => {
    const merged = { ...loaded };
    for (const key of edited) merged[key] = current[key];
    return merged;
  };

  return {
    get state() {
      return state;
    },
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    /** Reads the stored values, the first time only. */
    start() {
      open = true;
      if (reading) return;
      reading = true;
      void loadOptionsForm(deps.api, deps.storage, deps.hostDeviceId, deps.controllerDeviceId).then((loaded) =>
        set({ loading: false, trust: keepEdited(loaded.trust, state.trust, editedTrust), options: keepEdited(loaded.options, state.options, editedOptions) }),
      );
    },
    setTrust<K extends keyof TrustFields>(key: K, value: TrustFields[K]) {
      editedTrust.add(key);
      set({ trust: { ...state.trust, [key]: value } });
    },
    setOption<K extends keyof RemoteOptions>(key: K, value: RemoteOptions[K]) {
      editedOptions.add(key);
      set({ options: { ...state.options, [key]: value } });
    },
    /** Saves what the form shows now; true once the server took it. */
    async save(): Promise<boolean> {
      set({ saving: true });
      const ok = await saveOptionsForm(deps.api, deps.storage, deps.hostDeviceId, deps.controllerDeviceId, state.trust, state.options);
      set({ saving: false });
      if (!ok || !open) return ok;
      set({ saved: true });
      if (savedTimer !== null) deps.clock.clearTimeout(savedTimer);
      savedTimer = deps.clock.setTimeout(() => {
        savedTimer = null;
        set({ saved: false });
      }, SAVED_SHOWN_MS);
      deps.onSaved?.();
      return ok;
    },
    close() {
      open = false;
      if (savedTimer !== null) deps.clock.clearTimeout(savedTimer);
      savedTimer = null;
    },
  };
}

export type OptionsForm = ReturnType<typeof createOptionsForm>;
