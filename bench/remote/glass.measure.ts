// Glass to glass: from a change on the controlled display (the probe window
// repainted) to the controller's decoded video frame showing it, over 100
// changes; then the frames per second the viewer receives while the screen
// changes all the time. Two desktop programs at 1920 x 1080 in the private
// network namespace, the native screen stream on the controlled side. Sessions
// with the controlled page decoding the stream's JPEG frames into video frames
// and into bitmaps (as before) take turns (NUVOK_BENCH_REMOTE_ROUNDS rounds of
// both, 2 by default), so each figure has its comparison from the same run.
import { afterAll, beforeAll, it } from 'vitest';
import { startRemoteDesktops } from '../../tests/e2e/harness/remoteDesktops';
import { until } from '../../tests/e2e/harness/processes.mjs';

const START = [255, 128, 0];
const PALETTE = [
  [255, 0, 0],
  [0, 255, 0],
  [0, 0, 255],
  [255, 255, 255],
  [0, 0, 0],
  [255, 255, 0],
];

// In the controller's page: watches every decoded frame of the viewer's video.
// For the frame that shows a change it keeps, in wall-clock milliseconds, when
// its last packet arrived and when it was handed to the compositor, where the
// engine reports them.
const watcher = `(() => {
  const v = window.__video;
  const c = document.createElement('canvas');
  c.width = 8; c.height = 8;
  const ctx = c.getContext('2d', { willReadFrequently: true });
  const fresh = { seen: [], shown: [], frames: 0, want: null, since: 0 };
  // A later session: the same video element, already watched; only the record starts again.
  if (window.__glass) return Object.assign(window.__glass, fresh), true;
  const g = (window.__glass = fresh);
  const near = (d, w) => Math.abs(d[0] - w[0]) < 40 && Math.abs(d[1] - w[1]) < 40 && Math.abs(d[2] - w[2]) < 40;
  const wall = (t) => (typeof t === 'number' && t > 0 ? performance.timeOrigin + t : null);
  const tick = (now, meta) => {
    const called = Date.now();
    g.frames++;
    if (g.want && v.videoWidth) {
      ctx.drawImage(v, v.videoWidth / 2 - 4, v.videoHeight / 2 - 4, 8, 8, 0, 0, 8, 8);
      const d = ctx.getImageData(4, 4, 1, 1).data;
      if (near(d, g.want)) {
        const at = Date.now();
        g.seen.push(at - g.since);
        g.shown.push({ want: g.want, since: g.since, at, called, received: wall(meta.receiveTime), presented: wall(meta.presentationTime), decodeMs: typeof meta.processingDuration === 'number' ? meta.processingDuration * 1000 : null });
        g.want = null;
      }
    }
    v.requestVideoFrameCallback(tick);
  };
  v.requestVideoFrameCallback(tick);
  return true;
})()`;

// In the controlled side's page, before the session: notes for every frame of
// the native stream when its answer came, when its picture was decoded (into a
// bitmap or straight into a video frame), and the colour at its centre, so a
// change can be followed into the page.
const hostTracer = `(() => {
  const h = (window.__hostTrace = { frames: [] });
  const fetchFirst = window.fetch.bind(window);
  let answered = null;
  window.fetch = async (url, init) => {
    const reply = await fetchFirst(url, init);
    if (String(url).includes('/frame') && reply.status === 200) answered = { at: Date.now(), seq: reply.headers.get('X-Frame-Sequence'), processMs: Number(reply.headers.get('X-Frame-Process-Ms')) };
    return reply;
  };
  const note = (reply, decoded, rgb) => {
    h.frames.push({ ...reply, decoded, rgb });
    if (h.frames.length > 4000) h.frames.splice(0, 2000);
  };
  // Pictures decoded into bitmaps: the centre pixel drawn out.
  const decodeFirst = window.createImageBitmap.bind(window);
  const probe = new OffscreenCanvas(1, 1).getContext('2d', { willReadFrequently: true });
  window.createImageBitmap = async (...args) => {
    const bitmap = await decodeFirst(...args);
    const decoded = Date.now();
    if (answered) {
      probe.drawImage(bitmap, Math.floor(bitmap.width / 2), Math.floor(bitmap.height / 2), 1, 1, 0, 0, 1, 1);
      const d = probe.getImageData(0, 0, 1, 1).data;
      note(answered, decoded, [d[0], d[1], d[2]]);
      answered = null;
    }
    return bitmap;
  };
  // Pictures decoded into video frames: the centre's luma and chroma read
  // from a copy, after the page has the frame, so the page does not wait.
  if (window.ImageDecoder) {
    const decodeImage = ImageDecoder.prototype.decode;
    ImageDecoder.prototype.decode = async function (...args) {
      const result = await decodeImage.apply(this, args);
      const decoded = Date.now();
      if (answered && result.image.format === 'I420') {
        const frame = result.image.clone();
        const reply = answered;
        answered = null;
        const x = Math.floor(frame.displayWidth / 4) * 2, y = Math.floor(frame.displayHeight / 4) * 2;
        const buf = new Uint8Array(6);
        frame.copyTo(buf, { rect: { x, y, width: 2, height: 2 } }).then(() => {
          frame.close();
          const full = frame.colorSpace?.fullRange !== false;
          const Y = full ? buf[0] : (buf[0] - 16) * 255 / 219, U = buf[4] - 128, V = buf[5] - 128;
          const c = (v) => Math.max(0, Math.min(255, Math.round(v)));
          const s = full ? 1 : 255 / 224;
          const rgb = [c(Y + 1.402 * V * s), c(Y - 0.344136 * U * s - 0.714136 * V * s), c(Y + 1.772 * U * s)];
          note(reply, decoded, rgb);
        }, () => frame.close());
      }
      answered = null;
      return result;
    };
  }
  return true;
})()`;

type HostFrame = { at: number; seq: string; processMs: number; decoded: number; rgb: number[] };
type Shown = { want: number[]; since: number; at: number; called: number; received: number | null; presented: number | null; decodeMs: number | null };

const median = (values: number[]) => (values.length ? quantile([...values].sort((a, b) => a - b), 0.5) : NaN);
const ms = (v: number) => (Number.isFinite(v) ? `${v.toFixed(1)} ms` : 'n/a');

const quantile = (sorted: number[], q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * (sorted.length - 1) + 0.5))];

let rig: Awaited<ReturnType<typeof startRemoteDesktops>> | undefined;
beforeAll(async () => {
  rig = await startRemoteDesktops(START);
});
afterAll(async () => {
  await rig?.stop();
});

// How the controlled page decodes the native stream's JPEG frames: straight
// into video frames (the program's way where the engine has an image decoder),
// or into bitmaps as before, kept as the comparison.
type DecodePath = 'video frames' | 'bitmaps';
type SessionFigures = { samples: number[]; missed: number; shownPerS: number; lines: string[] };

const ROUNDS = Number(process.env.NUVOK_BENCH_REMOTE_ROUNDS ?? 2);

it('measures glass to glass and frames received', async () => {
  const { host } = rig!;
  await host.page.evaluate(hostTracer);
  const byPath = new Map<DecodePath, SessionFigures[]>([['video frames', []], ['bitmaps', []]]);
  // The two ways take turns, so the machine's load weighs on both alike.
  for (let round = 0; round < ROUNDS; round++) {
    for (const path of (round % 2 === 0 ? ['bitmaps', 'video frames'] : ['video frames', 'bitmaps']) as DecodePath[]) {
      const figures = await measureSession(path);
      byPath.get(path)!.push(figures);
      console.log([`remote control, two programs at 1920 x 1080 in the private namespace, round ${round + 1}, JPEG decoded into ${path}:`, ...figures.lines].join('\n'));
    }
  }
  const pooled = (path: DecodePath) => {
    const runs = byPath.get(path)!;
    const sorted = runs.flatMap((f) => f.samples).sort((a, b) => a - b);
    return { median: quantile(sorted, 0.5), p95: quantile(sorted, 0.95), shown: runs.reduce((sum, f) => sum + f.shownPerS, 0) / runs.length, n: sorted.length, missed: runs.reduce((sum, f) => sum + f.missed, 0) };
  };
  const now = pooled('video frames');
  const before = pooled('bitmaps');
  console.log(
    [
      `remote control, glass to glass at 1080p over ${ROUNDS} sessions each, taken in turns:`,
      `  JPEG decoded into video frames: median ${now.median} ms, p95 ${now.p95} ms over ${now.n} changes (${now.missed} missed), ${now.shown.toFixed(1)} frames/s shown (goal: median <= 60 ms, p95 <= 100 ms, >= 30 /s)`,
      `  into bitmaps, as before: median ${before.median} ms, p95 ${before.p95} ms over ${before.n} changes (${before.missed} missed), ${before.shown.toFixed(1)} frames/s shown`,
      `  ratio: median ${(now.median / before.median).toFixed(2)}, p95 ${(now.p95 / before.p95).toFixed(2)}, frames shown ${(now.shown / before.shown).toFixed(2)}`,
    ].join('\n'),
  );
});

async function measureSession(path: DecodePath): Promise<SessionFigures> {
  const { controller, host, probe, run } = rig!;
  await host.page.evaluate(
    path === 'bitmaps'
      ? 'window.__imageDecoder = window.__imageDecoder ?? window.ImageDecoder; window.ImageDecoder = undefined; true'
      : 'if (window.__imageDecoder) window.ImageDecoder = window.__imageDecoder; true',
  );
  probe.paint(START);
  await run(controller, `await r.remote.startRemoteControl(${JSON.stringify(host.id)}); return true;`);
  await until(async () => {
    const seen = (await run(controller, 'return r.receivedPixel();')) as { rgb: number[]; width: number } | null;
    return seen && seen.rgb.every((v, i) => Math.abs(v - START[i]) < 40) ? seen : null;
  }, 30000, 'the first picture');
  await controller.page.evaluate(watcher);

  const webrtcBefore = await webrtcFigures(rig!);
  // Glass to glass runs from the paint to the viewer's frame callback for the
  // first frame that shows it. The earlier measure also counted the page call
  // before the paint and the benchmark's own pixel check; it is kept beside.
  const samples: number[] = [];
  const earlier: number[] = [];
  const paints: number[] = [];
  let missed = 0;
  for (let i = 0; i < 100; i++) {
    const colour = PALETTE[i % PALETTE.length];
    await run(controller, `window.__glass.want = ${JSON.stringify(colour)}; window.__glass.since = ${Date.now()}; return true;`);
    const painted = Date.now();
    probe.paint(colour);
    const before = samples.length + missed;
    try {
      await until(async () => ((await run(controller, 'return window.__glass.seen.length;')) as number) > samples.length, 5000, 'the change');
      earlier.push(((await run(controller, 'return window.__glass.seen;')) as number[]).at(-1)!);
      const shown = ((await run(controller, 'return window.__glass.shown;')) as Shown[]).at(-1)!;
      samples.push(shown.called - painted);
      paints.push(painted);
    } catch {
      missed++;
      await run(controller, 'window.__glass.want = null; return true;');
    }
    if (samples.length + missed === before) missed++;
    await new Promise((r) => setTimeout(r, 150));
  }
  const sorted = [...samples].sort((a, b) => a - b);
  const earlierSorted = [...earlier].sort((a, b) => a - b);
  const webrtcAfter = await webrtcFigures(rig!);
  const split = await glassSplit(rig!, paints, webrtcBefore, webrtcAfter);

  // Frames received while the screen changes continuously.
  const decoded = async () =>
    (await run(controller, "let n = 0; (await r.remote.state.peerConnection.getStats()).forEach((x) => { if (x.type === 'inbound-rtp' && x.kind === 'video') n = x.framesDecoded; }); return n;")) as number;
  let flipping = true;
  let k = 0;
  const flipper = (async () => {
    while (flipping) {
      probe.paint(PALETTE[k++ % PALETTE.length]);
      await new Promise((r) => setTimeout(r, 16));
    }
  })();
  await new Promise((r) => setTimeout(r, 2000));
  const outbound = async () =>
    (await run(
      host,
      "let o = null; (await r.remote.ctx.session.pc.getStats()).forEach((x) => { if (x.type === 'outbound-rtp' && x.kind === 'video') o = { encoded: x.framesEncoded, sent: x.framesSent, encodeMs: x.totalEncodeTime * 1000, limit: x.qualityLimitationReason, encoder: x.encoderImplementation, width: x.frameWidth, codec: x.codecId }; }); return o;",
    )) as { encoded: number; sent: number; encodeMs: number; limit: string; encoder: string; width: number; codec: string };
  const outBefore = await outbound();
  const framesBefore = (await run(controller, 'return window.__glass.frames;')) as number;
  const decodedBefore = await decoded();
  const started = Date.now();
  await new Promise((r) => setTimeout(r, 10_000));
  const seconds = (Date.now() - started) / 1000;
  const framesAfter = (await run(controller, 'return window.__glass.frames;')) as number;
  const decodedAfter = await decoded();
  const outAfter = await outbound();
  flipping = false;
  await flipper;
  const streamHealth = ((await run(host, 'return r.logs.filter((l) => l.includes("native capture health")).slice(-1);')) as string[])[0] ?? '';
  const hostFrames = (await host.page.evaluate(`window.__hostTrace.frames.filter((f) => f.decoded >= ${started} && f.decoded <= ${started + seconds * 1000}).length`)) as number;
  await run(controller, 'r.remote.endRemoteControl(true); return true;');
  await until(async () => (await run(host, 'return r.remote.current === null;')) && (await run(controller, 'return r.remote.current === null;')), 15000, 'the session to end');

  const shownPerS = (framesAfter - framesBefore) / seconds;
  return {
    samples,
    missed,
    shownPerS,
    lines: [
      `  glass to glass over ${samples.length} changes (${missed} missed): median ${quantile(sorted, 0.5)} ms, p95 ${quantile(sorted, 0.95)} ms, min ${sorted[0]} ms, max ${sorted.at(-1)} ms (goal: median <= 60 ms, p95 <= 100 ms)`,
      `  the earlier measure (from before the page call that precedes the paint, to after the pixel check): median ${quantile(earlierSorted, 0.5)} ms, p95 ${quantile(earlierSorted, 0.95)} ms`,
      ...split,
      `  frames shown by the viewer while the screen changes all the time: ${shownPerS.toFixed(1)} /s (decoded ${((decodedAfter - decodedBefore) / seconds).toFixed(1)} /s; goal: >= 30 /s)`,
      `  controlled side's encoder: ${((outAfter.encoded - outBefore.encoded) / seconds).toFixed(1)} frames/s encoded, ${((outAfter.encodeMs - outBefore.encodeMs) / Math.max(1, outAfter.encoded - outBefore.encoded)).toFixed(1)} ms each, ${outAfter.width} px wide, ${outAfter.encoder}, ${outAfter.codec}, limited by ${outAfter.limit}`,
      `  controlled page: ${(hostFrames / seconds).toFixed(1)} frames/s decoded from the native stream; last stream health line: ${streamHealth}`,
    ],
  };
}

type Rig = NonNullable<typeof rig>;
type WebrtcFigures = {
  encoded: number; encodeS: number; packets: number; sendDelayS: number; bytes: number; keys: number; plis: number; targetBps: number; availableBps: number;
  emitted: number; jitterS: number; decoded: number; decodeS: number; rttS: number | null;
};

// Counters of both connections: the controlled side's encoder and send queue,
// the viewer's jitter buffer and decoder, and the round trip between them.
// The controlled side's connection is its session's own (kept private in the
// page; the benchmark reads it all the same).
async function webrtcFigures({ controller, host, run }: Rig): Promise<WebrtcFigures> {
  const out = (await run(
    host,
    "let o = {}; let avail = NaN; (await r.remote.ctx.session.pc.getStats()).forEach((x) => { if (x.type === 'outbound-rtp' && x.kind === 'video') o = { encoded: x.framesEncoded ?? 0, encodeS: x.totalEncodeTime ?? 0, packets: x.packetsSent ?? 0, sendDelayS: x.totalPacketSendDelay ?? NaN, bytes: x.bytesSent ?? 0, keys: x.keyFramesEncoded ?? 0, plis: x.pliCount ?? 0, targetBps: x.targetBitrate ?? NaN }; if (x.type === 'candidate-pair' && x.nominated) avail = x.availableOutgoingBitrate ?? NaN; }); return { ...o, availableBps: avail };",
  )) as Pick<WebrtcFigures, 'encoded' | 'encodeS' | 'packets' | 'sendDelayS' | 'bytes' | 'keys' | 'plis' | 'targetBps' | 'availableBps'>;
  const inn = (await run(
    controller,
    "let o = {}; let rtt = null; (await r.remote.state.peerConnection.getStats()).forEach((x) => { if (x.type === 'inbound-rtp' && x.kind === 'video') o = { emitted: x.jitterBufferEmittedCount ?? 0, jitterS: x.jitterBufferDelay ?? NaN, decoded: x.framesDecoded ?? 0, decodeS: x.totalDecodeTime ?? NaN }; if (x.type === 'candidate-pair' && x.nominated && typeof x.currentRoundTripTime === 'number') rtt = x.currentRoundTripTime; }); return { ...o, rttS: rtt };",
  )) as Omit<WebrtcFigures, 'encoded' | 'encodeS' | 'packets' | 'sendDelayS' | 'bytes' | 'keys' | 'plis' | 'targetBps' | 'availableBps'>;
  return { ...out, ...inn };
}

// Where the glass-to-glass time goes: each change followed from the paint to
// the controlled page's decoded picture, to the viewer's arrival of its
// packets, to the frame shown; WebRTC's own counters split the middle parts.
async function glassSplit({ controller, host, run }: Rig, paints: number[], before: WebrtcFigures, after: WebrtcFigures): Promise<string[]> {
  const frames = (await host.page.evaluate('window.__hostTrace.frames')) as HostFrame[];
  const shown = (await run(controller, 'return window.__glass.shown;')) as Shown[];
  const near = (a: number[], b: number[]) => a.every((v, i) => Math.abs(v - b[i]) < 40);
  const callback: number[] = [], check: number[] = [], capture: number[] = [], jpeg: number[] = [], decode: number[] = [], toArrival: number[] = [], toShown: number[] = [], toPresented: number[] = [];
  shown.forEach((s, i) => {
    const painted = paints[i];
    const frame = frames.find((f) => f.at >= painted && f.at <= s.at && near(f.rgb, s.want));
    if (!frame) return;
    capture.push(frame.at - painted);
    jpeg.push(frame.processMs);
    decode.push(frame.decoded - frame.at);
    if (s.received !== null) {
      toArrival.push(s.received - frame.decoded);
      if (s.presented !== null) {
        toPresented.push(s.presented - s.received);
        callback.push(s.called - s.presented);
      }
      check.push(s.at - s.called);
      toShown.push(s.called - s.received);
    } else {
      toShown.push(s.called - frame.decoded);
    }
  });
  const per = (a: number, b: number, n: number, d: number) => (n - d > 0 ? ((a - b) * 1000) / (n - d) : NaN);
  const encodeMs = per(after.encodeS, before.encodeS, after.encoded, before.encoded);
  const sendQueueMs = per(after.sendDelayS, before.sendDelayS, after.packets, before.packets);
  const jitterMs = per(after.jitterS, before.jitterS, after.emitted, before.emitted);
  const decodeMs = per(after.decodeS, before.decodeS, after.decoded, before.decoded);
  const frameKiB = per(after.bytes, before.bytes, after.encoded, before.encoded) / 1024 / 1000;
  const networkMs = after.rttS !== null ? (after.rttS * 1000) / 2 : NaN;
  const receiver = (await run(
    controller,
    "const x = r.remote.state.peerConnection.getReceivers().find((v) => v.track && v.track.kind === 'video'); return x ? { playoutDelayHint: 'playoutDelayHint' in x ? x.playoutDelayHint : 'absent', jitterBufferTarget: 'jitterBufferTarget' in x ? x.jitterBufferTarget : 'absent' } : null;",
  )) as Record<string, unknown> | null;
  const kbps = (bps: number) => (Number.isFinite(bps) ? `${Math.round(bps / 1000)} kbit/s` : 'n/a');
  const lines = [
    `  viewer's receiver: ${JSON.stringify(receiver)}`,
    `  controlled side's sender: encoder target ${kbps(before.targetBps)} -> ${kbps(after.targetBps)}, estimated available ${kbps(before.availableBps)} -> ${kbps(after.availableBps)} (the pacer sends at a multiple of the estimate)`,
    `  where the time goes (medians over ${capture.length} changes followed through the controlled page):`,
    `    paint to the controlled page's frame answer (X damage, grab, hand-over, JPEG ${ms(median(jpeg))}, frame request): ${ms(median(capture))}`,
    `    JPEG body and decode in the controlled page: ${ms(median(decode))}`,
  ];
  if (toArrival.length) {
    lines.push(
      `    decoded picture to its last packet at the viewer (into the encoder, encode ${ms(encodeMs)}, send queue ${ms(sendQueueMs)} a packet with ${frameKiB.toFixed(1)} KiB a frame and ${after.keys - before.keys} key frames for ${after.plis - before.plis} picture-loss reports, network ${ms(networkMs)}): ${ms(median(toArrival))}`,
      `    arrival to shown (jitter buffer ${ms(jitterMs)}, decode ${ms(decodeMs)}, to the compositor ${ms(median(toPresented))}, compositor to the page's frame callback ${ms(median(callback))}): ${ms(median(toShown))}; then the benchmark's pixel check ${ms(median(check))}`,
    );
  } else {
    lines.push(
      `    decoded picture to shown (encode ${ms(encodeMs)}, send queue ${ms(sendQueueMs)}, network ${ms(networkMs)}, jitter buffer ${ms(jitterMs)}, decode ${ms(decodeMs)}, paint): ${ms(median(toShown))}`,
    );
  }
  return lines;
}
