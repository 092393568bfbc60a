import { describe, expect, it, vi } from 'vitest';
import { memoryStorage } from '../../../shared/lib/storage';
import { loadOptionsForm, saveOptionsForm } from './remoteOptionsForm';
import { OPTIONS_KEY_PREFIX, defaultRemoteOptions } from './settingsStore';

describe('remote options form', () => {
  it('shows the defaults for a peer with neither stored options nor a trust record, also when the lookup fails', async () => {
    const storage = memoryStorage({ [OPTIONS_KEY_PREFIX + 'P']: '{not json' });
    const api = { getRemoteTrust: vi.fn(async () => ({ trusts: [{ controllerDeviceId: 'OTHER', allowUnattended: true }] })), setRemoteTrust: vi.fn() };
    expect(await loadOptionsForm(api, storage, 'H', 'P')).toEqual({
      trust: { allowUnattended: false, viewOnly: false, autoEntireScreen: true },
      options: defaultRemoteOptions,
    });
    api.getRemoteTrust.mockRejectedValueOnce(new Error('offline'));
    expect((await loadOptionsForm(api, storage, 'H', 'P')).trust.autoEntireScreen).toBe(true);
  });

  it('stores the local options only once the server took the trust record', async () => {
    const storage = memoryStorage();
    const options = { ...defaultRemoteOptions, defaultQuality: 'high' as const };
    const trust = { allowUnattended: true, viewOnly: true, autoEntireScreen: false };
    const refusing = { getRemoteTrust: vi.fn(), setRemoteTrust: vi.fn(async () => Promise.reject(new Error('403'))) };
    expect(await saveOptionsForm(refusing, storage, 'H', 'P', trust, options)).toBe(false);
    expect(storage.getItem(OPTIONS_KEY_PREFIX + 'P')).toBeNull();
    const taking = { getRemoteTrust: vi.fn(), setRemoteTrust: vi.fn(async () => ({})) };
    expect(await saveOptionsForm(taking, storage, 'H', 'P', trust, options)).toBe(true);
    expect(taking.setRemoteTrust).toHaveBeenCalledWith({ hostDeviceId: 'H', controllerDeviceId: 'P', ...trust });
    expect(storage.getItem(OPTIONS_KEY_PREFIX + 'P')).toBe('{"defaultQuality":"high","enableAudio":true,"enableClipboard":true,"autoFullscreen":false}');
  });
});
