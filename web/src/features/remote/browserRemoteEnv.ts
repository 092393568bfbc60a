// The page's real WebRTC, canvas, fetch, display capture and clipboard for remote control.
import type { HostBridge } from '../../platform/hostBridge';
import type { Clock } from '../../shared/lib/clock';
import type { Logger } from '../../shared/lib/logger';
import type { ClipboardPort } from './core/clipboardExchange';
import type { RemoteRtc } from './core/rtcTypes';
import type { CanvasLike, CaptureEnv } from './core/screenCapture';
import type { FrameReaderEnv } from './core/frameReader';

export const browserRemoteRtc: RemoteRtc = {
  createConnection: (config) => new RTCPeerConnection(config as RTCConfiguration) as unknown as ReturnType<RemoteRtc['createConnection']>,
  videoCapabilities: () => (typeof RTCRtpReceiver !== 'undefined' && RTCRtpReceiver.getCapabilities ? RTCRtpReceiver.getCapabilities('video') : null),
};

/** The page's own clipboard (the controller always uses it). */
export const pageClipboard: ClipboardPort = {
  read: () => (navigator.clipboard?.readText ? navigator.clipboard.readText() : Promise.reject(new Error('no clipboard'))),
  write: (text) => (navigator.clipboard?.writeText ? navigator.clipboard.writeText(text) : Promise.reject(new Error('no clipboard'))),
};

/** The clipboard the host uses: the native one where the bridge has it, else the page's. */
export function hostClipboard(bridge: HostBridge | null): ClipboardPort {
  return {
    read: () => (bridge?.readClipboard ? bridge.readClipboard() : pageClipboard.read()),
    write: (text) => (bridge?.writeClipboard ? bridge.writeClipboard(text) : pageClipboard.write(text).catch(() => undefined)),
  };
}

function frameEnv(bridge: HostBridge | null): FrameReaderEnv | null {
  if (!bridge?.frameUrl) return null;
  const frameUrl = bridge.frameUrl.bind(bridge);
  return {
    frameUrl: (after) => frameUrl(after),
    fetch: (url, init) => fetch(url, init),
    decode: (blob) => createImageBitmap(blob),
  };
}

export function browserCaptureEnv(bridge: HostBridge | null, clock: Clock, logger: Logger): CaptureEnv {
  return {
    clock,
    logger,
    bridge,
    createCanvas: () => document.createElement('canvas') as unknown as CanvasLike,
    frames: frameEnv(bridge),
    loadImage: (dataUrl) =>
      new Promise((resolve, reject) => {
        const image = new Image();
        image.onload = () => resolve(image);
        image.onerror = () => reject(new Error('image failed to load'));
        image.src = dataUrl;
      }),
    getDisplayMedia: (constraints) => {
      if (!navigator.mediaDevices?.getDisplayMedia) return Promise.reject(new Error('display capture unavailable'));
      return navigator.mediaDevices.getDisplayMedia(constraints as DisplayMediaStreamOptions) as unknown as ReturnType<CaptureEnv['getDisplayMedia']>;
    },
  };
}
