import { describe, expect, it } from 'vitest';
import type { HostBridge } from '../../../platform/hostBridge';
import { FakeClock, flush } from '../../../shared/testing/fakeClock';
import { RecordingLogger } from '../../../shared/testing/recordingLogger';
import { NativeFrameReader, type FrameBitmap, type FrameReaderEnv, type FrameResponseLike } from './frameReader';
import { captureWholeScreen, mobileCapture, type CanvasLike, type CaptureEnv, type DrawingContext } from './screenCapture';
import { FakeStream, FakeTrack } from './testing/fakeRemoteRtc';

type Reply = { status: number; headers?: Record<string, string>; body?: string; width?: number } | 'hang';

/** A scripted frame endpoint: each request takes the next reply; "hang" waits until aborted (or 750 ms, then 204). */
class FakeFrameEndpoint {
  requests: string[] = [];
  constructor(
    private readonly replies: Reply[],
    private readonly clock: FakeClock,
    private readonly whenEmpty: Reply = 'hang',
  ) {}

  env(): FrameReaderEnv {
    return {
      frameUrl: (after) => `http://127.0.0.1:1/secret/frame?after=${after}`,
      fetch: (url, init) => {
        this.requests.push(url);
        const reply = this.replies.length > 0 ? this.replies.shift()! : this.whenEmpty;
        if (reply === 'hang') {
          return new Promise<FrameResponseLike>((resolve, reject) => {
            const onAbort = () => {
              this.clock.clearTimeout(timer);
              reject(Object.assign(new Error('aborted'), { name: 'AbortError' }));
            };
            const timer = this.clock.setTimeout(() => {
              init.signal.removeEventListener('abort', onAbort);
              resolve(response({ status: 204 }));
            }, 750);
            init.signal.addEventListener('abort', onAbort, { once: true });
          });
        }
        return Promise.resolve(response(reply));
      },
      decode: async (body) => ({ width: Number(await (await body.blob()).text()) || 1920, height: 1080 }),
    };
  }
}

function response(reply: Exclude<Reply, 'hang'>): FrameResponseLike {
  const headers = new Map(Object.entries(reply.headers ?? {}).map(([k, v]) => [k.toLowerCase(), v]));
  return {
    status: reply.status,
    ok: reply.status >= 200 && reply.status < 300,
    headers: { get: (name) => headers.get(name.toLowerCase()) ?? null },
    blob: async () => new Blob([String(reply.width ?? 1920)]),
    arrayBuffer: async () => new TextEncoder().encode(String(reply.width ?? 1920)).buffer,
    text: async () => reply.body ?? '',
  };
}

const frame = (sequence?: number, width = 1920): Reply => ({
  status: 200,
  width,
  headers: sequence === undefined ? {} : { 'X-Frame-Sequence': String(sequence), 'X-Frame-Source-Fps': '29.5', 'X-Capture-Backend': 'x11-damage' },
});

describe('native frame reader', () => {
  it('asks again after 204, reads the sequence, and counts on from the last one without the header', async () => {
    const clock = new FakeClock();
    const endpoint = new FakeFrameEndpoint([{ status: 204 }, frame(5), frame(undefined)], clock);
    const reader = new NativeFrameReader(endpoint.env());
    const first = await reader.read();
    expect(first).toMatchObject({ sequence: 5, sourceFps: '29.5', processMs: '0', backend: 'x11-damage' });
    const second = await reader.read();
    expect(second).toMatchObject({ sequence: 6, backend: 'unknown' });
    expect(endpoint.requests.map((u) => u.split('after=')[1])).toEqual(['0', '0', '5']);
  });

  it('fails with the status and the reply text, and with an abort error once stopped', async () => {
    const clock = new FakeClock();
    const reader = new NativeFrameReader(new FakeFrameEndpoint([{ status: 503 }, { status: 500, body: 'screen frame lock poisoned' }], clock).env());
    await expect(reader.read()).rejects.toThrow(/^native capture HTTP 503$/);
    await expect(reader.read()).rejects.toThrow('native capture HTTP 500: screen frame lock poisoned');
    const pending = reader.read();
    reader.stop();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
  });
});

class FakeCanvas implements CanvasLike {
  width = 0;
  height = 0;
  drawn: number[] = [];
  stream = new FakeStream([Object.assign(new FakeTrack('video'), { requestFrame: () => this.requests++ })]);
  requests = 0;
  getContext(kind: 'bitmaprenderer' | '2d'): DrawingContext | null {
    if (kind === 'bitmaprenderer') return { transferFromImageBitmap: (bitmap: FrameBitmap) => void this.drawn.push(bitmap.width) };
    return { drawImage: () => void this.drawn.push(-1) };
  }
  captureStream(): FakeStream {
    return this.stream;
  }
}

function captureWorld(replies: Reply[], whenEmpty: Reply = 'hang') {
  const clock = new FakeClock();
  const logger = new RecordingLogger();
  const calls: string[] = [];
  const endpoint = new FakeFrameEndpoint(replies, clock, whenEmpty);
  const canvas = new FakeCanvas();
  const bridge = {
    startScreenStream: async () => void calls.push('start'),
    stopScreenStream: async () => void calls.push('stop'),
    // A screenshot takes a while on the native side.
    captureScreenJpeg: () =>
      new Promise<string>((resolve) => {
        calls.push('jpeg');
        clock.setTimeout(() => resolve('AAAA'), 40);
      }),
  } as unknown as HostBridge;
  const env: CaptureEnv = {
    clock,
    logger,
    bridge,
    createCanvas: () => canvas,
    frames: endpoint.env(),
    loadImage: async () => ({ width: 3840, height: 2160 }),
    getDisplayMedia: async () => new FakeStream(),
  };
  return { clock, logger, calls, endpoint, canvas, env };
}

describe('whole-screen capture', () => {
  it('draws each native frame on the canvas and stops the stream with the capture', async () => {
    const w = captureWorld([frame(1, 1920), frame(2, 1280)]);
    const captured = await captureWholeScreen(w.env);
    expect(captured.source).toBe('native');
    await w.clock.advance(10);
    expect(w.canvas.drawn).toEqual([1920, 1280]);
    expect([w.canvas.width, w.canvas.requests]).toEqual([1280, 2]);
    // A still screen: the last frame goes out again once a second.
    await w.clock.advance(3_000);
    expect(w.canvas.requests).toBe(5);
    captured.stop();
    await flush();
    expect(w.calls).toEqual(['start', 'stop']);
  });

  it('falls back to screenshots when no first frame comes within 12 s, stopping the native stream first', async () => {
    const w = captureWorld([]);
    const pending = captureWholeScreen(w.env);
    // Each request is held 750 ms and answered 204, then asked again.
    await w.clock.advance(12_000);
    await w.clock.advance(40);
    const captured = await pending;
    expect(captured.source).toBe('compatibility');
    expect(w.calls.slice(0, 3)).toEqual(['start', 'stop', 'jpeg']);
    expect([w.canvas.width, w.canvas.height]).toEqual([1920, 1080]);
    expect(w.logger.has('using compatibility capture', 'warn')).toBe(true);
    // The end of the session stops the stream again: that lets go of any key or button still held.
    w.calls.length = 0;
    captured.stop();
    await flush();
    expect(w.calls).toEqual(['stop']);
  });

  it('writes frames to the frame sink when the page offers one, the compatibility pictures too', async () => {
    const native = captureWorld([frame(1, 1920), frame(2, 1280)]);
    const written: string[] = [];
    const sink = () => ({
      stream: new FakeStream(),
      draw: (bitmap: FrameBitmap) => void written.push(`draw ${bitmap.width}`),
      repeat: () => void written.push('repeat'),
      close: () => void written.push('close'),
    });
    native.env.createFrameSink = sink;
    const captured = await captureWholeScreen(native.env);
    await native.clock.advance(1_010);
    captured.stop();
    expect(written).toEqual(['draw 1920', 'draw 1280', 'repeat', 'close']);
    expect(native.canvas.drawn).toEqual([]);

    written.length = 0;
    const fallback = captureWorld([]);
    fallback.env.createFrameSink = sink;
    const pending = captureWholeScreen(fallback.env);
    await fallback.clock.advance(12_040);
    const compat = await pending;
    expect(compat.source).toBe('compatibility');
    expect(written[0]).toBe('draw 1920');
    compat.stop();
    expect(written.at(-1)).toBe('close');
  });

  it('retries every 100 ms after a failure that follows the first frame', async () => {
    const w = captureWorld([frame(1), { status: 503 }, { status: 503 }, frame(2)]);
    const captured = await captureWholeScreen(w.env);
    await w.clock.advance(250);
    expect(w.canvas.drawn).toHaveLength(2);
    expect(w.logger.count('native frame fetch failed; retrying')).toBe(2);
    captured.stop();
  });
});

describe('mobile capture', () => {
  it('draws each newer plug-in frame on a 720 x 1280 canvas, and stops the plug-in with the capture', async () => {
    const w = captureWorld([]);
    const calls: string[] = [];
    let deliver: (frame: { timestamp: number; data: string }) => void = () => undefined;
    const plugin = {
      isAccessibilityEnabled: async () => ({ enabled: false }),
      requestAccessibilityPermission: async () => void calls.push('permission'),
      startScreenCapture: async () => void calls.push('start'),
      stopScreenCapture: async () => void calls.push('stop'),
      onFrame: async (cb: typeof deliver) => {
        deliver = cb;
        return () => void calls.push('dispose');
      },
    };
    const captured = await mobileCapture(w.env, plugin);
    expect([w.canvas.width, w.canvas.height]).toEqual([720, 1280]);
    deliver({ timestamp: 5, data: 'AAAA' });
    deliver({ timestamp: 5, data: 'AAAA' });
    deliver({ timestamp: 4, data: 'AAAA' });
    deliver({ timestamp: 6, data: 'AAAA' });
    await flush();
    expect(w.canvas.drawn).toEqual([-1, -1]);
    captured.stop();
    await flush();
    expect(calls).toEqual(['permission', 'start', 'dispose', 'stop']);
  });
});

