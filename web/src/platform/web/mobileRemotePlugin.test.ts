import { describe, expect, it, vi } from 'vitest';
import { createMobileRemotePlugin, mobileRemotePluginFor, type RemoteControlPlugin } from './mobileRemotePlugin';

describe('mobile remote-control plug-in', () => {
  it('exists only inside the mobile shell', () => {
    const load = vi.fn();
    expect(mobileRemotePluginFor({}, load)).toBeNull();
    expect(mobileRemotePluginFor(undefined, load)).toBeNull();
    expect(mobileRemotePluginFor({ Capacitor: {} }, load)?.isMobileApp).toBe(true);
    expect(load).not.toHaveBeenCalled();
  });

  it('answers safely when the plug-in cannot be loaded', async () => {
    const plugin = createMobileRemotePlugin(() => Promise.reject(new Error('no module')));
    expect(await plugin.isAccessibilityEnabled()).toEqual({ enabled: false });
    expect(await plugin.requestAccessibilityPermission()).toEqual({ granted: false });
    await expect(plugin.startScreenCapture()).rejects.toThrow('RemoteControl plugin not available');
    await expect(plugin.injectInput({ event_type: 'mousemove', x: 0.5, y: 0.5 })).rejects.toThrow(
      'RemoteControl plugin not available',
    );
    await expect(plugin.stopScreenCapture()).resolves.toBeUndefined();
    const dispose = await plugin.onFrame(() => {});
    expect(() => dispose()).not.toThrow();
  });

  it('passes calls and frames through to the loaded plug-in, loading it once', async () => {
    let frameCallback: ((f: { timestamp: number; data: string }) => void) | null = null;
    const remove = vi.fn();
    const native: RemoteControlPlugin = {
      startScreenCapture: vi.fn(async () => {}),
      stopScreenCapture: vi.fn(async () => {}),
      injectInput: vi.fn(async () => {}),
      requestAccessibilityPermission: async () => ({ granted: true }),
      isAccessibilityEnabled: async () => ({ enabled: true }),
      addListener: async (_event, cb) => {
        frameCallback = cb;
        return { remove };
      },
    };
    const load = vi.fn(async () => ({ RemoteControl: native }));
    const plugin = createMobileRemotePlugin(load);
    await plugin.startScreenCapture();
    await plugin.injectInput({ event_type: 'keydown', key: 'a', code: 'KeyA' });
    expect(native.injectInput).toHaveBeenCalledWith({ event_type: 'keydown', key: 'a', code: 'KeyA' });
    expect(await plugin.isAccessibilityEnabled()).toEqual({ enabled: true });
    const frames: string[] = [];
    const dispose = await plugin.onFrame((f) => frames.push(f.data));
    frameCallback!({ timestamp: 1, data: '/9j/' });
    dispose();
    dispose();
    expect(frames).toEqual(['/9j/']);
    expect(remove).toHaveBeenCalledTimes(1);
    expect(load).toHaveBeenCalledTimes(1);
  });
});
