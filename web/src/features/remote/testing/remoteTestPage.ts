// Test pages' remote-control keeper over the real WebRTC, signaling and server
// client. Browser tests give it a stand-in screen (a painted canvas, or frames
// from a test frame endpoint), input service and clipboard; desktop tests give
// it the program's own bridge.
import type { HostBridge, RemoteInputRecord } from '../../../platform/hostBridge';
import { hashPin, verifyPin } from '../../../services/identity/pin';
import { loadIdentity } from '../../../services/identity/identity';
import { createApiRequest } from '../../../services/server/apiClient';
import { createServerApi } from '../../../services/server/serverApi';
import { setAuthToken } from '../../../services/server/settings';
import { acceptedPeersOf, SignalRouter } from '../../../services/signaling/dispatch';
import { createSignaling } from '../../../services/signaling/signalingClient';
import { systemClock } from '../../../shared/lib/clock';
import { consoleLogger } from '../../../shared/lib/logger';
import { browserCaptureEnv, browserRemoteRtc } from '../browserRemoteEnv';
import { RemoteControl, type KnownDevice } from '../core/remoteControl';
import type { MediaStreamLike } from '../core/rtcTypes';
import { captureWholeScreen } from '../core/screenCapture';
import { mungeSdpBitrate } from '../core/sdp';
import { qualityBitrates, type Quality } from '../core/quality';

interface Painted {
  colour: string;
  changedAt: number;
}

/** A 1280 x 720 canvas of one colour standing in for the display; `paint` changes it. */
function fakeDisplay(painted: Painted): MediaStreamLike {
  const canvas = document.createElement('canvas');
  canvas.width = 1280;
  canvas.height = 720;
  const context = canvas.getContext('2d')!;
  const draw = () => {
    context.fillStyle = painted.colour;
    context.fillRect(0, 0, canvas.width, canvas.height);
  };
  draw();
  setInterval(draw, 33);
  return canvas.captureStream(30) as unknown as MediaStreamLike;
}

export interface TestPageHost {
  /** The bridge the host side uses; stand-ins fill what it lacks. */
  bridge: HostBridge | null;
  /** Use the bridge's input service and clipboard instead of recording stand-ins. */
  nativeServices: boolean;
}

export function installRemoteTestPage(options: TestPageHost): void {
const logs: string[] = [];
const note =
  (level: 'info' | 'warn' | 'error') =>
  (...args: unknown[]) => {
    logs.push(`${level} ${args.map((a) => (a instanceof Error ? a.message : typeof a === 'object' ? JSON.stringify(a) : String(a))).join(' ')}`);
    consoleLogger[level](...args);
  };
const logger = { debug: consoleLogger.debug, info: note('info'), warn: note('warn'), error: note('error') };
const signaling = createSignaling();
const router = new SignalRouter();
const api = createServerApi(createApiRequest());
const applied: RemoteInputRecord[] = [];
const toasts: string[] = [];
const clipboard = { text: '', writes: [] as string[] };
const page = { text: '', writes: [] as string[] };
const painted: Painted = { colour: '#ff0000', changedAt: 0 };
const frameEndpoint = { base: '' };
// A page in a plain browser is a browser host (the platform's display capture) until a test makes it a
// desktop one (the native stream); inside the program it is the desktop host its bridge says.
const hostKind = { desktop: options.bridge?.isDesktop === true };
const streamCalls: string[] = [];
let devices: KnownDevice[] = [];
const deviceListeners = new Set<() => void>();

const bridge =
  options.bridge ??
  ({
    isDesktop: true,
    startScreenStream: async () => void streamCalls.push('start'),
    stopScreenStream: async () => void streamCalls.push('stop'),
    frameUrl: (after: number) => `${frameEndpoint.base}/frame?after=${after}`,
  } as unknown as HostBridge);
const native = options.nativeServices ? bridge : null;

const remote = new RemoteControl({
  rtc: browserRemoteRtc,
  sendSignal: (to, payload) => signaling.sendSignal(to, payload),
  clock: systemClock,
  logger,
  storage: localStorage,
  api,
  self: () => ({ deviceId: loadIdentity().deviceId, name: localStorage.getItem('nuvok.deviceName') || 'Nu-Vok' }),
  devices: () => devices,
  verifyPin: async (pin, record) => verifyPin(pin, record),
  screens: {
    wholeScreen: () => captureWholeScreen(browserCaptureEnv(bridge, systemClock, logger)),
    display: async () => ({ stream: fakeDisplay(painted), source: 'display', stop: () => undefined }),
  },
  get isDesktop() {
    return hostKind.desktop;
  },
  wheelInNotches: true,
  applyInput: async (input) => {
    applied.push(input);
    if (native?.simulateInput) await native.simulateInput(input);
  },
  hostClipboard: native?.readClipboard && native.writeClipboard
    ? { read: () => native.readClipboard!(), write: (text) => native.writeClipboard!(text).then(() => void clipboard.writes.push(text)) }
    : { read: async () => clipboard.text, write: async (text) => void clipboard.writes.push(text) },
  pageClipboard: { read: async () => page.text, write: async (text) => void page.writes.push(text) },
  toast: (key) => void toasts.push(key),
  notifyActivity: () => undefined,
  fallbackIceServers: [],
  appName: 'Nu-Vok',
});
router.on('remoteControl', (from, payload) => remote.handleSignal(from, payload));
router.on('remoteDisconnect', (from) => remote.handleDisconnect(from));

/** The centre pixel of the viewer's picture, as drawn from the received video. */
function receivedPixel(): { rgb: number[]; width: number; height: number } | null {
  const stream = remote.state.remoteStream as unknown as MediaStream | null;
  const holder = window as unknown as { __video?: HTMLVideoElement };
  if (!holder.__video) {
    holder.__video = document.createElement('video');
    holder.__video.muted = true;
    holder.__video.playsInline = true;
    document.body.appendChild(holder.__video);
  }
  const video = holder.__video;
  if (!stream) return null;
  if (video.srcObject !== stream) {
    video.srcObject = stream;
    void video.play().catch(() => undefined);
  }
  if (!video.videoWidth) return null;
  const canvas = document.createElement('canvas');
  canvas.width = video.videoWidth;
  canvas.height = video.videoHeight;
  const context = canvas.getContext('2d')!;
  context.drawImage(video, 0, 0);
  const data = context.getImageData(Math.floor(canvas.width / 2), Math.floor(canvas.height / 2), 1, 1).data;
  return { rgb: [data[0], data[1], data[2]], width: canvas.width, height: canvas.height };
}

/** Offers of this Chromium, rewritten, must be taken by its own setLocalDescription. */
async function rewrittenOffersAccepted(): Promise<Array<{ quality: Quality; ok: boolean; error?: string; firstPayload?: string }>> {
  const results = [];
  for (const quality of ['low', 'medium', 'high'] as Quality[]) {
    const pc = new RTCPeerConnection({ iceServers: [] });
    const stream = fakeDisplay({ colour: '#00ff00', changedAt: 0 }) as unknown as MediaStream;
    pc.addTransceiver(stream.getVideoTracks()[0], { direction: 'sendonly', streams: [stream] });
    pc.createDataChannel('input', { negotiated: true, id: 0 });
    try {
      const offer = await pc.createOffer();
      const sdp = mungeSdpBitrate(offer.sdp ?? '', qualityBitrates[quality]);
      await pc.setLocalDescription({ type: 'offer', sdp });
      const video = sdp.split('\r\n').find((l) => l.startsWith('m=video')) ?? '';
      const first = video.split(' ')[3];
      const rtpmap = sdp.split('\r\n').find((l) => l.startsWith(`a=rtpmap:${first} `)) ?? '';
      results.push({ quality, ok: true, firstPayload: rtpmap });
    } catch (error) {
      results.push({ quality, ok: false, error: String(error) });
    }
    pc.close();
  }
  return results;
}

(window as unknown as { __remote: unknown }).__remote = {
  remote,
  logs,
  api,
  applied,
  toasts,
  clipboard,
  page,
  painted,
  streamCalls,
  frameEndpoint,
  hostKind,
  setAuthToken,
  loadIdentity,
  hashPin,
  receivedPixel,
  rewrittenOffersAccepted,
  setDevices(list: KnownDevice[]) {
    devices = list;
    for (const listener of deviceListeners) listener();
  },
  devices: () => devices,
  devicesChanged(listener: () => void) {
    deviceListeners.add(listener);
    return () => void deviceListeners.delete(listener);
  },
  connect(token: string, deviceId: string, acceptedIds: string[], events: string[]) {
    const isAcceptedPeer = acceptedPeersOf(acceptedIds.map((id) => ({ id, status: 'accepted' })));
    signaling.connectSignaling(token, deviceId, {
      onConnect: () => events.push('connect'),
      onSignal: (envelope) => router.dispatch(envelope, { isAcceptedPeer, headless: false }),
    });
  },
  events: [] as string[],
  paint(colour: string) {
    painted.colour = colour;
    painted.changedAt = performance.now();
  },
};
}
