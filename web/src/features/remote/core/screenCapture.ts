// The host's screen sources: the native stream drawn on a canvas, repeated
// single screenshots on a canvas, or the platform's display capture.
import type { HostBridge } from '../../../platform/hostBridge';
import type { Clock } from '../../../shared/lib/clock';
import type { Logger } from '../../../shared/lib/logger';
import { firstFrame, isAbort, NativeFrameReader, type FrameBitmap, type FrameReaderEnv } from './frameReader';
import { captureLimits, type Quality } from './quality';
import type { MediaStreamLike, MediaTrackLike } from './rtcTypes';

export interface DrawingContext {
  transferFromImageBitmap?(bitmap: FrameBitmap): void;
  drawImage?(image: unknown, x: number, y: number, w: number, h: number): void;
}

export interface CanvasLike {
  width: number;
  height: number;
  getContext(kind: 'bitmaprenderer' | '2d'): DrawingContext | null;
  captureStream(frameRate?: number): MediaStreamLike;
}

export interface LoadedImage {
  readonly width: number;
  readonly height: number;
}

/** Where decoded frames become a video track without painting a canvas (works while the page is hidden). */
export interface FrameSink {
  stream: MediaStreamLike;
  /** Takes the bitmap over. */
  draw(bitmap: FrameBitmap): void;
  /** Sends the last frame again. */
  repeat(): void;
  close(): void;
}

export interface CaptureEnv {
  clock: Clock;
  /** A track fed frame by frame, where the platform offers one. */
  createFrameSink?(): FrameSink | null;
  logger: Logger;
  bridge: HostBridge | null;
  createCanvas(): CanvasLike;
  /** The frame endpoint's reader environment; null where the bridge has no frame endpoint. */
  frames: FrameReaderEnv | null;
  loadImage(dataUrl: string): Promise<LoadedImage>;
  getDisplayMedia(constraints: unknown): Promise<MediaStreamLike>;
}

/** A captured screen: the stream whose tracks are sent, and what stops its source. */
export interface CapturedScreen {
  stream: MediaStreamLike;
  /** Which source serves it, for logs and tests. */
  source: 'native' | 'compatibility' | 'display' | 'mobile';
  stop(): void;
}

interface RequestableTrack extends MediaTrackLike {
  requestFrame?(): void;
}

const HEALTH_LINE_MS = 5_000;
/** A still screen gives no new frames; the last one is sent again so a viewer that joins (or lost a key frame) sees it. */
export const REPEAT_STILL_FRAME_MS = 1_000;
const RETRY_MS = 100;

function sleep(clock: Clock, ms: number): Promise<void> {
  return new Promise((resolve) => clock.setTimeout(resolve, ms));
}

/** Whole-screen capture on the desktop: the native stream, else repeated screenshots. */
export async function captureWholeScreen(env: CaptureEnv): Promise<CapturedScreen> {
  const canvas = env.createCanvas();
  try {
    return await nativeStreamCapture(env, canvas);
  } catch (error) {
    env.logger.warn('[remote] continuous native capture unavailable; using compatibility capture', error);
    return compatibilityCapture(env, canvas, error);
  }
}

export async function nativeStreamCapture(env: CaptureEnv, canvas: CanvasLike): Promise<CapturedScreen> {
  const bridge = env.bridge;
  if (!bridge?.startScreenStream || !bridge.stopScreenStream || !env.frames) {
    throw new Error('continuous native capture bridge is unavailable');
  }
  const stopNative = () => bridge.stopScreenStream!();
  let started = false;
  const reader = new NativeFrameReader(env.frames);
  try {
    await bridge.startScreenStream();
    started = true;
    const first = await firstFrame(reader, env.clock);
    const sink = env.createFrameSink?.() ?? canvasSink(canvas, first.bitmap);
    let lastDrawn = env.clock.now();
    const draw = (bitmap: FrameBitmap) => {
      lastDrawn = env.clock.now();
      sink.draw(bitmap);
    };
    const stream = sink.stream;
    draw(first.bitmap);
    void pumpFrames(env, reader, draw);
    const repeat = env.clock.setInterval(() => {
      if (env.clock.now() - lastDrawn >= REPEAT_STILL_FRAME_MS) sink.repeat();
    }, REPEAT_STILL_FRAME_MS);
    return {
      stream,
      source: 'native',
      stop: () => {
        env.clock.clearInterval(repeat);
        sink.close();
        reader.stop();
        stopNative().catch((error: unknown) => env.logger.warn('[remote] failed to stop native capture', error));
      },
    };
  } catch (error) {
    reader.stop();
    if (started) await stopNative().catch(() => undefined);
    throw error;
  }
}

/** Frames painted on a canvas whose capture track sends a frame per request (rate 0), else 30 per second. */
function canvasSink(canvas: CanvasLike, first: FrameBitmap): FrameSink {
  canvas.width = first.width;
  canvas.height = first.height;
  const bitmapContext = canvas.getContext('bitmaprenderer');
  const context = bitmapContext?.transferFromImageBitmap ? bitmapContext : canvas.getContext('2d');
  if (!context) throw new Error('canvas context unavailable');
  let stream = canvas.captureStream(0);
  let track = stream.getTracks()[0] as RequestableTrack | undefined;
  if (!track?.requestFrame) {
    track?.stop();
    stream = canvas.captureStream(30);
    track = stream.getTracks()[0] as RequestableTrack | undefined;
  }
  return {
    stream,
    draw(bitmap) {
      if (bitmap.width !== canvas.width || bitmap.height !== canvas.height) {
        canvas.width = bitmap.width;
        canvas.height = bitmap.height;
      }
      if (context.transferFromImageBitmap) context.transferFromImageBitmap(bitmap);
      else {
        context.drawImage?.(bitmap, 0, 0, canvas.width, canvas.height);
        bitmap.close?.();
      }
      track?.requestFrame?.();
    },
    repeat: () => track?.requestFrame?.(),
    close: () => undefined,
  };
}

async function pumpFrames(env: CaptureEnv, reader: NativeFrameReader, draw: (bitmap: FrameBitmap) => void): Promise<void> {
  let lastHealth = env.clock.now();
  while (reader.isRunning) {
    try {
      const frame = await reader.read();
      if (!reader.isRunning) {
        frame.bitmap.close?.();
        return;
      }
      draw(frame.bitmap);
      if (env.clock.now() - lastHealth >= HEALTH_LINE_MS) {
        lastHealth = env.clock.now();
        env.logger.info('[remote] native capture health', {
          backend: frame.backend,
          sourceFps: Number(frame.sourceFps),
          frameProcessMs: Number(frame.processMs),
          sequence: frame.sequence,
        });
      }
    } catch (error) {
      if (!reader.isRunning || isAbort(error)) return;
      env.logger.warn('[remote] native frame fetch failed; retrying', error);
      await sleep(env.clock, RETRY_MS);
    }
  }
}

export async function compatibilityCapture(env: CaptureEnv, canvas: CanvasLike, nativeFailure: unknown): Promise<CapturedScreen> {
  const bridge = env.bridge;
  const jpeg = bridge?.captureScreenJpeg;
  const png = bridge?.captureScreen;
  if (!jpeg && !png) throw nativeFailure;
  const take = jpeg ? () => jpeg.call(bridge) : () => png!.call(bridge);
  const prefix = jpeg ? 'data:image/jpeg;base64,' : 'data:image/png;base64,';
  const context = canvas.getContext('2d');
  let running = true;
  // Each scaled picture is also written to the frame sink where there is one (a hidden page's canvas track stays silent).
  const sink = env.createFrameSink?.() ?? null;
  const draw = (image: LoadedImage) => {
    context?.drawImage?.(image, 0, 0, canvas.width, canvas.height);
    sink?.draw(canvas as unknown as FrameBitmap);
  };

  const firstShot = await take();
  try {
    const image = await env.loadImage(prefix + firstShot);
    const scale = Math.min(1, 1920 / image.width, 1080 / image.height);
    canvas.width = Math.round(image.width * scale) || 1920;
    canvas.height = Math.round(image.height * scale) || 1080;
    draw(image);
  } catch {
    canvas.width = 1920;
    canvas.height = 1080;
  }
  const stream = sink ? sink.stream : canvas.captureStream(30);
  void (async () => {
    while (running) {
      try {
        const shot = await take();
        if (!running) return;
        const image = await env.loadImage(prefix + shot).catch(() => null);
        if (image && running) draw(image);
      } catch {
        await sleep(env.clock, RETRY_MS);
      }
    }
  })();
  return {
    stream,
    source: 'compatibility',
    stop: () => {
      running = false;
      sink?.close();
      // Stopping the (already stopped) stream lets go of keys and buttons the session still holds.
      bridge?.stopScreenStream?.().catch(() => {});
    },
  };
}

/** The mobile shell's remote-control plug-in, as the host side uses it. */
export interface MobileScreenPlugin {
  isAccessibilityEnabled(): Promise<{ enabled: boolean }>;
  requestAccessibilityPermission(): Promise<unknown>;
  startScreenCapture(): Promise<void>;
  stopScreenCapture(): Promise<void>;
  onFrame(callback: (frame: { timestamp: number; data: string }) => void): Promise<() => void>;
}

/** The phone's screen from the plug-in's JPEG frames, drawn on a 720 x 1280 canvas. */
export async function mobileCapture(env: CaptureEnv, plugin: MobileScreenPlugin): Promise<CapturedScreen> {
  const access = await plugin.isAccessibilityEnabled().catch(() => ({ enabled: false }));
  if (!access.enabled) await plugin.requestAccessibilityPermission().catch(() => undefined);
  await plugin.startScreenCapture();
  const canvas = env.createCanvas();
  canvas.width = 720;
  canvas.height = 1280;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('canvas context unavailable');
  const sink = env.createFrameSink?.() ?? null;
  let last = -Infinity;
  let running = true;
  const dispose = await plugin.onFrame((frame) => {
    if (!running || !(frame.timestamp > last)) return;
    last = frame.timestamp;
    env.loadImage(`data:image/jpeg;base64,${frame.data}`).then(
      (image) => {
        if (!running) return;
        context.drawImage?.(image, 0, 0, canvas.width, canvas.height);
        sink?.draw(canvas as unknown as FrameBitmap);
      },
      () => undefined,
    );
  });
  return {
    stream: sink ? sink.stream : canvas.captureStream(30),
    source: 'mobile',
    stop: () => {
      running = false;
      dispose();
      sink?.close();
      plugin.stopScreenCapture().catch(() => undefined);
    },
  };
}

export async function displayCapture(env: CaptureEnv, quality: Quality): Promise<CapturedScreen> {
  const limits = captureLimits[quality] ?? captureLimits.medium;
  const stream = await env.getDisplayMedia({
    video: { frameRate: { ideal: 30, max: 60 }, width: { max: limits.width }, height: { max: limits.height } },
    audio: true,
  });
  return { stream, source: 'display', stop: () => undefined };
}
