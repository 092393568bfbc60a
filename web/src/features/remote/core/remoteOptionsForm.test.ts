import { describe, expect, it, vi } from 'vitest';
import { memoryStorage } from '../../../shared/lib/storage';
import { createOptionsForm, loadOptionsForm, saveOptionsForm, type TrustFields } from './remoteOptionsForm';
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

describe('remote options dialog state', () => {
  const stored: TrustFields = { allowUnattended: false, viewOnly: false, autoEntireScreen: true };
  /** A server whose trust replies wait until the test lets them go. */
  function server(trust: TrustFields = stored) {
    const waiting: Array<() => void> = [];
    const api = {
      getRemoteTrust: vi.fn(() => new Promise<{ trusts: Array<TrustFields & { controllerDeviceId: string }> }>((resolve) => waiting.push(() => resolve({ trusts: [{ controllerDeviceId: 'P', ...trust }] })))),
      setRemoteTrust: vi.fn(async (_record: TrustFields & { hostDeviceId: string; controllerDeviceId: string }) => ({})),
    };
    const answer = async () => {
      for (const go of waiting.splice(0)) go();
      await new Promise((r) => setTimeout(r, 0));
    };
    return { api, answer };
  }
  const clock = () => {
    const timers: Array<() => void> = [];
    return { timers, setTimeout: (fn: () => void) => timers.push(fn), clearTimeout: () => undefined };
  };

  it('keeps a toggle made quickly after another, also when the dialog asks to read the stored trust again in between, and saves both', async () => {
    const { api, answer } = server();
    const form = createOptionsForm({ api, storage: memoryStorage(), clock: clock(), hostDeviceId: 'H', controllerDeviceId: 'P' });
    form.start();
    await answer();
    expect(form.state).toMatchObject({ loading: false, trust: stored });
    form.setTrust('allowUnattended', true);
    // The dialog re-rendered and asked again: the stored (older) trust must not land over the toggle.
    form.start();
    form.setTrust('viewOnly', true);
    await answer();
    expect(form.state.trust).toEqual({ allowUnattended: true, viewOnly: true, autoEntireScreen: true });
    expect(await form.save()).toBe(true);
    expect(api.setRemoteTrust).toHaveBeenLastCalledWith({ hostDeviceId: 'H', controllerDeviceId: 'P', allowUnattended: true, viewOnly: true, autoEntireScreen: true });
  });

  it('fills in from a late reply only what the user has not changed yet', async () => {
    const { api, answer } = server({ allowUnattended: false, viewOnly: true, autoEntireScreen: false });
    const storage = memoryStorage({ [OPTIONS_KEY_PREFIX + 'P']: '{"defaultQuality":"low"}' });
    const form = createOptionsForm({ api, storage, clock: clock(), hostDeviceId: 'H', controllerDeviceId: 'P' });
    form.start();
    form.setTrust('allowUnattended', true);
    form.setOption('enableAudio', false);
    await answer();
    expect(form.state.trust).toEqual({ allowUnattended: true, viewOnly: true, autoEntireScreen: false });
    expect(form.state.options).toMatchObject({ defaultQuality: 'low', enableAudio: false });
  });

  it('saves what the form shows at Save, keeps a toggle made while saving, and shows "saved" for a moment', async () => {
    const { api, answer } = server();
    const time = clock();
    const onSaved = vi.fn();
    const form = createOptionsForm({ api, storage: memoryStorage(), clock: time, hostDeviceId: 'H', controllerDeviceId: 'P', onSaved });
    form.start();
    await answer();
    form.setTrust('allowUnattended', true);
    const saving = form.save();
    expect(form.state.saving).toBe(true);
    form.setTrust('viewOnly', true);
    expect(await saving).toBe(true);
    expect(api.setRemoteTrust).toHaveBeenLastCalledWith(expect.objectContaining({ allowUnattended: true, viewOnly: false }));
    expect(form.state).toMatchObject({ saving: false, saved: true, trust: { allowUnattended: true, viewOnly: true } });
    expect(onSaved).toHaveBeenCalledOnce();
    time.timers.shift()!();
    expect(form.state.saved).toBe(false);

    // Closed while a save is on its way: no "saved", no call back.
    const late = form.save();
    form.close();
    await late;
    expect(form.state.saved).toBe(false);
    expect(onSaved).toHaveBeenCalledOnce();
  });
});
