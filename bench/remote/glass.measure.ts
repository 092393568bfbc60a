// Glass to glass: from a change on the controlled display (the probe window
// repainted) to the controller's decoded video frame showing it, over 100
// changes; then the frames per second the viewer receives while the screen
// changes all the time. Two desktop programs at 1920 x 1080 in the private
// network namespace, the native screen stream on the controlled side.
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
const watcher = `(() => {
  const v = window.__video;
  const c = document.createElement('canvas');
  c.width = 8; c.height = 8;
  const ctx = c.getContext('2d', { willReadFrequently: true });
  const g = (window.__glass = { seen: [], frames: 0, want: null, since: 0 });
  const near = (d, w) => Math.abs(d[0] - w[0]) < 40 && Math.abs(d[1] - w[1]) < 40 && Math.abs(d[2] - w[2]) < 40;
  const tick = () => {
    g.frames++;
    if (g.want && v.videoWidth) {
      ctx.drawImage(v, v.videoWidth / 2 - 4, v.videoHeight / 2 - 4, 8, 8, 0, 0, 8, 8);
      const d = ctx.getImageData(4, 4, 1, 1).data;
      if (near(d, g.want)) { g.seen.push(Date.now() - g.since); g.want = null; }
    }
    v.requestVideoFrameCallback(tick);
  };
  v.requestVideoFrameCallback(tick);
  return true;
})()`;

const quantile = (sorted: number[], q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * (sorted.length - 1) + 0.5))];

let rig: Awaited<ReturnType<typeof startRemoteDesktops>> | undefined;
beforeAll(async () => {
  rig = await startRemoteDesktops(START);
});
afterAll(async () => {
  await rig?.stop();
});

it('measures glass to glass and frames received', async () => {
  const { controller, host, probe, run } = rig!;
  await run(controller, `await r.remote.startRemoteControl(${JSON.stringify(host.id)}); return true;`);
  await until(async () => {
    const seen = (await run(controller, 'return r.receivedPixel();')) as { rgb: number[]; width: number } | null;
    return seen && seen.rgb.every((v, i) => Math.abs(v - START[i]) < 40) ? seen : null;
  }, 30000, 'the first picture');
  await controller.page.evaluate(watcher);

  const samples: number[] = [];
  let missed = 0;
  for (let i = 0; i < 100; i++) {
    const colour = PALETTE[i % PALETTE.length];
    await run(controller, `window.__glass.want = ${JSON.stringify(colour)}; window.__glass.since = ${Date.now()}; return true;`);
    probe.paint(colour);
    const before = samples.length + missed;
    try {
      await until(async () => ((await run(controller, 'return window.__glass.seen.length;')) as number) > samples.length, 5000, 'the change');
      samples.push(((await run(controller, 'return window.__glass.seen;')) as number[]).at(-1)!);
    } catch {
      missed++;
      await run(controller, 'window.__glass.want = null; return true;');
    }
    if (samples.length + missed === before) missed++;
    await new Promise((r) => setTimeout(r, 150));
  }
  const sorted = [...samples].sort((a, b) => a - b);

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
      "let o = null; (await r.remote.session.pc.getStats()).forEach((x) => { if (x.type === 'outbound-rtp' && x.kind === 'video') o = { encoded: x.framesEncoded, sent: x.framesSent, encodeMs: x.totalEncodeTime * 1000, limit: x.qualityLimitationReason, encoder: x.encoderImplementation, width: x.frameWidth, codec: x.codecId }; }); return o;",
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
  await run(controller, 'r.remote.endRemoteControl(true); return true;');

  console.log(
    [
      'remote control, two programs at 1920 x 1080 in the private namespace:',
      `  glass to glass over ${samples.length} changes (${missed} missed): median ${quantile(sorted, 0.5)} ms, p95 ${quantile(sorted, 0.95)} ms, min ${sorted[0]} ms, max ${sorted.at(-1)} ms`,
      `  frames shown by the viewer while the screen changes all the time: ${((framesAfter - framesBefore) / seconds).toFixed(1)} /s (decoded ${((decodedAfter - decodedBefore) / seconds).toFixed(1)} /s)`,
      `  controlled side's encoder: ${((outAfter.encoded - outBefore.encoded) / seconds).toFixed(1)} frames/s encoded, ${((outAfter.encodeMs - outBefore.encodeMs) / Math.max(1, outAfter.encoded - outBefore.encoded)).toFixed(1)} ms each, ${outAfter.width} px wide, ${outAfter.encoder}, ${outAfter.codec}, limited by ${outAfter.limit}`,
      `  controlled side's last stream health line: ${streamHealth}`,
    ].join('\n'),
  );
});
