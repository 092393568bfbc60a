// The page side of the mobile shell's remote-control plug-in. The plug-in is
// loaded when an operation first needs it; a failed load counts as absent.
import type { Disposer, RemoteInputRecord } from '../hostBridge';

export const REMOTE_PLUGIN_MODULE = '@nuvok/remote-control';
export const PLUGIN_UNAVAILABLE = 'RemoteControl plugin not available';

export interface MobileFrame {
  timestamp: number;
  /** Base64 JPEG. */
  data: string;
}

/** What the shell's plug-in (export `RemoteControl` of the module) offers. */
export interface RemoteControlPlugin {
  startScreenCapture(): Promise<unknown>;
  stopScreenCapture(): Promise<unknown>;
  injectInput(input: RemoteInputRecord): Promise<unknown>;
  requestAccessibilityPermission(): Promise<{ granted: boolean }>;
  isAccessibilityEnabled(): Promise<{ enabled: boolean }>;
  addListener(
    event: 'frame',
    callback: (frame: MobileFrame) => void,
  ): Promise<{ remove(): unknown }> | { remove(): unknown };
}

export interface MobileRemotePlugin {
  readonly isMobileApp: true;
  startScreenCapture(): Promise<void>;
  stopScreenCapture(): Promise<void>;
  injectInput(input: RemoteInputRecord): Promise<void>;
  requestAccessibilityPermission(): Promise<{ granted: boolean }>;
  isAccessibilityEnabled(): Promise<{ enabled: boolean }>;
  onFrame(callback: (frame: MobileFrame) => void): Promise<Disposer>;
}

export type PluginModuleLoader = () => Promise<{ RemoteControl?: RemoteControlPlugin }>;

export function createMobileRemotePlugin(load: PluginModuleLoader): MobileRemotePlugin {
  let loaded: Promise<RemoteControlPlugin | null> | null = null;
  const plugin = (): Promise<RemoteControlPlugin | null> => {
    if (!loaded) {
      loaded = load().then(
        (module) => module?.RemoteControl ?? null,
        () => null,
      );
      // Try again next time rather than remembering a failed load.
      void loaded.then((p) => {
        if (!p) loaded = null;
      });
    }
    return loaded;
  };
  const required = async (): Promise<RemoteControlPlugin> => {
    const p = await plugin();
    if (!p) throw new Error(PLUGIN_UNAVAILABLE);
    return p;
  };

  return {
    isMobileApp: true,
    async startScreenCapture() {
      await (await required()).startScreenCapture();
    },
    async stopScreenCapture() {
      await (await plugin())?.stopScreenCapture();
    },
    async injectInput(input) {
      await (await required()).injectInput(input);
    },
    async requestAccessibilityPermission() {
      const p = await plugin();
      return { granted: p ? (await p.requestAccessibilityPermission())?.granted === true : false };
    },
    async isAccessibilityEnabled() {
      const p = await plugin();
      return { enabled: p ? (await p.isAccessibilityEnabled())?.enabled === true : false };
    },
    async onFrame(callback) {
      const p = await plugin();
      if (!p) return () => {};
      const handle = await p.addListener('frame', callback);
      let removed = false;
      return () => {
        if (removed) return;
        removed = true;
        void Promise.resolve(handle.remove()).catch(() => {});
      };
    },
  };
}

/** The plug-in wrapper inside the mobile shell (whose runtime object is on the window); null elsewhere. */
export function mobileRemotePluginFor(win: { Capacitor?: unknown } | undefined, load: PluginModuleLoader): MobileRemotePlugin | null {
  return win && win.Capacitor ? createMobileRemotePlugin(load) : null;
}
