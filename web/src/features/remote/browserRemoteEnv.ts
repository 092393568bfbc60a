// The page's real WebRTC, canvas, fetch, display capture and clipboard for remote control.
import type { HostBridge } from '../../platform/hostBridge';
import type { Clock } from '../../shared/lib/clock';
import type { Logger } from '../../shared/lib/logger';
import type { ClipboardPort } from './core/clipboardExchange';
import type { RemoteRtc } from './core/rtcTypes';
import type { CanvasLike, CaptureEnv, FrameSink } from './core/screenCapture';
import type { FrameBitmap, FrameReaderEnv } from './core/frameReader';
import { LatestFrameWriter } from './core/latestFrameWriter';
import { createFrameDecoder, DecodedFrame, type DecodingScope, type VideoFrameLike } from './frameDecoding';
import type { MediaStreamLike } from './core/rtcTypes';

type VideoFrameCtor = new (source: unknown, init: { timestamp: number }) => VideoFrameLike;
type GeneratorCtor = new (init: { kind: 'video' }) => MediaStreamTrack & { writable: WritableStream<VideoFrameLike> };

interface MediaScope {
  MediaStreamTrackGenerator?: GeneratorCtor;
  VideoFrame?: VideoFrameCtor;
}
const media = () => globalThis as unknown as MediaScope;

/**
 * A track written frame by frame (no canvas to paint): the host's window is
 * hidden while its screen is streamed, and a hidden page paints no canvas.
 */
function generatorSink(): FrameSink | null {
  const { MediaStreamTrackGenerator: Generator, VideoFrame: Frame } = media();
  if (!Generator || !Frame) return null;
  const track = new Generator({ kind: 'video' });
  const writer = track.writable.getWriter();
  const started = performance.now();
  let last: VideoFrameLike | null = null;
  const frames = new LatestFrameWriter<VideoFrameLike>((frame) => writer.write(frame));
  const stamp = () => Math.round((performance.now() - started) * 1000);
  return {
    stream: new MediaStream([track]) as unknown as MediaStreamLike,
    draw(bitmap: FrameBitmap) {
      const frame = new Frame(bitmap instanceof DecodedFrame ? bitmap.frame : bitmap, { timestamp: stamp() });
      bitmap.close?.();
      last?.close();
      last = frame.clone();
      frames.write(frame);
    },
    repeat() {
      if (last) frames.write(new Frame(last, { timestamp: stamp() }));
    },
    close() {
      frames.close();
      last?.close();
      last = null;
      writer.close().catch(() => undefined);
    },
  };
}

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
    decode: createFrameDecoder(globalThis as unknown as DecodingScope),
  };
}

export function browserCaptureEnv(bridge: HostBridge | null, clock: Clock, logger: Logger): CaptureEnv {
  return {
    clock,
    logger,
    bridge,
    createFrameSink: generatorSink,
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
