// Builds the page's one remote-control session keeper from the page's parts.
import type { HostBridge } from '../../platform/hostBridge';
import type { SignalPayload } from '../../services/signaling';
import { systemClock, type Clock } from '../../shared/lib/clock';
import { consoleLogger, type Logger } from '../../shared/lib/logger';
import type { KeyValueStorage } from '../../shared/lib/storage';
import { browserCaptureEnv, browserRemoteRtc, hostClipboard, pageClipboard } from './browserRemoteEnv';
import { connectControllerTray } from './core/controllerTray';
import { RemoteControl, type HostWindow, type RemoteServerCalls, type RemoteToast } from './core/remoteControl';
import { captureWholeScreen, displayCapture, mobileCapture, type MobileScreenPlugin } from './core/screenCapture';
import type { RemoteInputRecord } from '../../platform/hostBridge';

export interface RemoteControlParts {
  bridge: HostBridge | null;
  api: RemoteServerCalls;
  storage: KeyValueStorage;
  sendSignal(toDeviceId: string, payload: SignalPayload): void;
  self(): { deviceId: string | null; name: string };
  verifyPin(pin: string, record: string): Promise<boolean>;
  toast(key: RemoteToast, values?: Record<string, string>): void;
  notifyActivity(): void;
  fallbackIceServers: unknown[];
  appName: string;
  /** The mobile shell's remote-control plug-in, inside that shell. */
  mobilePlugin?: (MobileScreenPlugin & { injectInput(input: RemoteInputRecord): Promise<void> }) | null;
  clock?: Clock;
  logger?: Logger;
}

export function createRemoteControl(parts: RemoteControlParts): RemoteControl {
  const clock = parts.clock ?? systemClock;
  const logger = parts.logger ?? consoleLogger;
  const bridge = parts.bridge;
  const capture = browserCaptureEnv(bridge, clock, logger);
  const mobile = parts.mobilePlugin ?? null;
  const remote = new RemoteControl({
    rtc: browserRemoteRtc,
    sendSignal: parts.sendSignal,
    clock,
    logger,
    storage: parts.storage,
    api: parts.api,
    self: parts.self,
    verifyPin: parts.verifyPin,
    screens: {
      wholeScreen: () => captureWholeScreen(capture),
      display: (quality) => displayCapture(capture, quality),
      mobile: mobile ? () => mobileCapture(capture, mobile) : undefined,
    },
    isDesktop: bridge?.isDesktop === true,
    applyInput: mobile ? (input) => mobile.injectInput(input) : bridge?.simulateInput ? (input) => bridge.simulateInput!(input) : null,
    wheelInNotches: !mobile && Boolean(bridge?.simulateInput),
    hostClipboard: mobile ? pageClipboard : hostClipboard(bridge),
    pageClipboard,
    toast: parts.toast,
    notifyActivity: parts.notifyActivity,
    hostWindow: hostWindow(bridge, logger),
    fallbackIceServers: parts.fallbackIceServers,
    appName: parts.appName,
  });
  if (bridge?.setRemoteController && bridge.onEndRemoteSession) {
    const { setRemoteController, onEndRemoteSession } = bridge;
    connectControllerTray(remote, {
      name: (controller) => void setRemoteController(controller).catch((error: unknown) => logger.warn('[remote] the tray did not take the controller', error)),
      onEndSession: onEndRemoteSession,
    });
  }
  return remote;
}

function hostWindow(bridge: HostBridge | null, logger: Logger): HostWindow | null {
  if (!bridge?.rememberPreRemoteWindow || !bridge.restorePreRemoteWindow) return null;
  const { rememberPreRemoteWindow, restorePreRemoteWindow } = bridge;
  const logged = (what: string) => (error: unknown) => logger.warn(`[remote] ${what} failed`, error);
  return {
    remember: () => void rememberPreRemoteWindow().catch(logged('remembering the window')),
    restore: () => void restorePreRemoteWindow().catch(logged('restoring the window')),
  };
}
