// Time to sync one large file and many small files between two of our programs
// as users run them (the page's own engine, paired and agreed through the
// screens, the folder's file list open), and between two instances of the
// comparison program on the same trees in the same run: from the change landing
// in the sending folder to the receiving folder holding every file and both
// sides idle. Beside them, for reference, the same syncs by the sync engine
// alone (injected into two programs' pages, no screens), the raw binary
// data-channel ceiling between their webviews, and file chunks through the page
// bridge as the page sees them. Prints figures; fails only if a side never gets
// there or ends with wrong bytes.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { sleep } from '../../tests/e2e/harness/processes.mjs';
import { differing, holdsAll, linkInto, makeBigFile, makeSmallFiles } from './datasets.mjs';
import { startAppPair } from './appPair';
import { startNuvokPair } from './nuvokPair';
import { bridgeFigures, channelCeiling, median } from './pageFigures';
import { pageWorkMeter, partsMeter, profiledRun, treeCpu } from './processFigures';
import { PART_SUFFIX } from '../../web/src/features/sync/core/internalPaths';
import { startSyncthingPair } from './syncthingPair.mjs';

const bigMiB = Number(process.env.NUVOK_BENCH_BIG_MIB ?? 1024);
const smallCount = Number(process.env.NUVOK_BENCH_FILES ?? 10_000);
const limitMs = Number(process.env.NUVOK_BENCH_LIMIT_S ?? 1800) * 1000;
// Which cases to sync ("big,small"); empty for the channel and bridge figures alone.
const caseNames = (process.env.NUVOK_BENCH_CASES ?? 'big,small').split(',').filter(Boolean);
const ceilingMiB = Number(process.env.NUVOK_BENCH_CEILING_MIB ?? 256);
const ceilingRuns = 3;
// NUVOK_BENCH_PROFILE=<folder>: where our two programs' pages and threads spend the sync
// (the pages' .cpuprofile files are left in that folder; the profiler slows the run).
const profileDir = process.env.NUVOK_BENCH_PROFILE;
/** The goal: ours at most this share of the comparison program's time. */
const GOAL_RATIO = 0.75;
const APP = 'Nu-Vok';
const ENGINE = 'engine alone';

interface Side {
  folder: string;
  /** Nothing left to do for the files landed so far (`count` of them in the folder). */
  idle(count: number): Promise<boolean>;
  changed(): Promise<unknown>;
  /** The program's process: the CPU its tree uses during the sync is printed beside the time. */
  pid?: number;
  /** Its page: what its main thread did is printed with where the CPU went. */
  page?: { send(method: string, params?: object): Promise<unknown> };
}

const bigCase = `one file of ${bigMiB} MiB`;
let root = '';
let ceiling: number[] = [];
let src = '';
const cases: { name: string; top: string; sizes: Record<string, number> }[] = [];
/** How many files each case leaves in the folder, the cases before it included. */
const filesAfter = (c: (typeof cases)[number]) => cases.slice(0, cases.indexOf(c) + 1).reduce((n, x) => n + Object.keys(x.sizes).length, 0);
const figures: Record<string, Record<string, number>> = {};

beforeAll(() => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-bench-sync-'));
  src = path.join(root, 'src');
  if (caseNames.includes('big')) {
    cases.push({ name: bigCase, top: 'big.bin', sizes: makeBigFile(src, bigMiB) });
  }
  if (caseNames.includes('small')) {
    cases.push({ name: `${smallCount} files of 4 KiB`, top: 'many', sizes: makeSmallFiles(src, smallCount) });
  }
});
afterAll(() => {
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

/** Seconds from the change landing in `from` to `to` holding it all, both sides idle. */
async function timeOne(program: string, from: Side, to: Side, c: (typeof cases)[number]) {
  const land = linkInto(src, c.top, from.folder, path.join(root, 'staging'));
  const pids = [from.pid, to.pid].filter((p): p is number => p !== undefined);
  const cpuBefore = pids.map(treeCpu);
  const parts = pids.map(partsMeter);
  const pages = [from.page, to.page].filter((p) => p !== undefined);
  const work = await Promise.all(pages.map(pageWorkMeter));
  // A single file's last chunk: the last change of its partial file (ours; the comparison program names it otherwise).
  const files = Object.keys(c.sizes);
  const part = files.length === 1 ? path.join(to.folder, files[0] + PART_SUFFIX) : null;
  let partWrite = { mtime: 0, at: 0 };
  const started = performance.now();
  land();
  await from.changed();
  const count = filesAfter(c);
  let landed = 0;
  while (!((landed ||= holdsAll(to.folder, c.sizes) ? performance.now() : 0) && (await from.idle(count)) && (await to.idle(count)))) {
    if (performance.now() - started > limitMs) throw new Error(`${program}: ${c.name} not synced within ${limitMs / 1000} s`);
    if (part && !landed) {
      const mtime = fs.statSync(part, { throwIfNoEntry: false })?.mtimeMs ?? 0;
      if (mtime !== partWrite.mtime) partWrite = { mtime, at: performance.now() };
    }
    await sleep(100);
  }
  const seconds = (performance.now() - started) / 1000;
  // What the sides took to say they are done once every file was in place.
  const tail = (performance.now() - landed) / 1000;
  const elapsed = performance.now() - started;
  expect(differing(src, to.folder, c.sizes), `${program}: files with wrong bytes`).toEqual([]);
  (figures[c.name] ??= {})[program] = seconds;
  // CPU time moves less with the machine's load than the time does: a second view of the cost.
  const cpu = pids.map((p, i) => (treeCpu(p) - cpuBefore[i]).toFixed(1)).join(' + ');
  const placing = partWrite.at && landed ? `, ${((landed - partWrite.at) / 1000).toFixed(2)} s from its last chunk written to the file in place` : '';
  console.log(`[bench] ${program}: ${c.name}: ${seconds.toFixed(2)} s (${tail.toFixed(2)} s of it after the last file landed${placing})${pids.length ? `; CPU s of the sending and receiving side ${cpu}` : ''}; load average ${os.loadavg()[0].toFixed(1)}`);
  if (pages.length === 2) {
    // Where the time goes in our programs: each part of the two, and what the pages' main threads did.
    const split = parts.map((read) => new Map(read()));
    const names = [...new Set(split.flatMap((m) => [...m.keys()]))];
    const both = (n: number | undefined, m: number | undefined) => `${(n ?? 0).toFixed(1)} / ${(m ?? 0).toFixed(1)}`;
    const w = await Promise.all(work.map((read) => read()));
    const busy = (x: (typeof w)[number]) => `${Math.round((x.tasks * 1000 * 100) / elapsed)}%`;
    console.log(
      `[bench] ${program}: ${c.name}: CPU s by part, sending / receiving side: ${names.map((n) => `${n} ${both(split[0].get(n), split[1].get(n))}`).join(', ')}` +
        `; the pages' main threads busy ${busy(w[0])} / ${busy(w[1])} of the time (script ${both(w[0].script, w[1].script)} s, style and layout ${both(w[0].styleAndLayout, w[1].styleAndLayout)} s)`,
    );
  }
}

it.skipIf(caseNames.length === 0)('our two programs as users run them', async () => {
  const pair = await startAppPair();
  try {
    // The folder watcher sees the change; the file list stays open on both sides.
    const side = (s: typeof pair.a): Side => ({ folder: s.folder, idle: (count) => pair.synced(count), changed: async () => {}, pid: s.pid, page: s.page });
    for (const c of cases) {
      const run = () => timeOne(APP, side(pair.a), side(pair.b), c);
      if (profileDir) await profiledRun(APP, [pair.a, pair.b], profileDir, c.top, '', run);
      else await run();
    }
  } finally {
    await pair.stop();
  }
});


it('the sync engine alone, injected into two programs', async () => {
  const pair = await startNuvokPair();
  try {
    ceiling = await channelCeiling(pair, ceilingMiB, ceilingRuns);
    await bridgeFigures(pair.a);
    const side = (s: typeof pair.a): Side => ({ folder: s.folder, idle: pair.idle, changed: () => s.call('window.__sync.rescan()'), pid: s.app.proc.pid, page: s.page });
    for (const c of cases) await timeOne(ENGINE, side(pair.a), side(pair.b), c);
    // The machine's load moves the ceiling: taken again after the syncs, all runs count.
    ceiling.push(...(await channelCeiling(pair, ceilingMiB, ceilingRuns)));
    // Where the time went: calls through each page bridge and their mean duration.
    for (const [name, s] of [['sender', pair.a], ['receiver', pair.b]] as const) {
      const calls = (await s.call('window.__sync.bridgeCalls()')) as Record<string, { count: number; ms: number }>;
      const parts = Object.entries(calls).map(([command, c]) => `${command} ${c.count} x ${(c.ms / c.count).toFixed(2)} ms`);
      console.log(`[bench] ${ENGINE} ${name} bridge: ${parts.join(', ')}`);
    }
  } finally {
    await pair.stop();
  }
});

it.skipIf(caseNames.length === 0)('two instances of the comparison program', async () => {
  const pair = await startSyncthingPair(root);
  try {
    const idle = async () => {
      const [a, b] = await Promise.all([pair.a.status(), pair.b.status()]);
      return a.state === 'idle' && b.state === 'idle' && b.needTotalItems === 0;
    };
    const side = (s: typeof pair.a): Side => ({ folder: s.folder, idle, changed: () => s.scan(), pid: s.proc?.pid });
    for (const c of cases) await timeOne('syncthing', side(pair.a), side(pair.b), c);
  } finally {
    await pair.stop();
  }
});

afterAll(() => {
  console.log(`[bench] sync times (s), ours / syncthing = ratio (goal ≤ ${GOAL_RATIO}); the engine alone beside it for reference`);
  for (const [name, f] of Object.entries(figures)) {
    const ratio = (ours?: number) => (ours && f.syncthing ? (ours / f.syncthing).toFixed(2) : 'n/a');
    const verdict = f[APP] && f.syncthing ? (f[APP] / f.syncthing <= GOAL_RATIO ? 'holds' : 'MISSED') : 'n/a';
    console.log(
      `[bench]   ${name}: ${f[APP]?.toFixed(2) ?? '-'} / ${f.syncthing?.toFixed(2) ?? '-'} = ${ratio(f[APP])} (goal ${verdict}); ` +
        `engine alone ${f[ENGINE]?.toFixed(2) ?? '-'} = ${ratio(f[ENGINE])}`,
    );
  }
  const big = figures[bigCase];
  if (ceiling.length && big) {
    const rate = (seconds?: number) => (seconds ? bigMiB / seconds : NaN);
    const top = median(ceiling);
    const sorted = [...ceiling].sort((x, y) => x - y);
    console.log(`[bench] ${bigCase} as rates (MiB/s): data-channel ceiling ${top.toFixed(1)} ` +
      `(median of ${ceiling.length} streams before and after the syncs, ${sorted[0].toFixed(1)}-${sorted[sorted.length - 1].toFixed(1)}), ` +
      `Nu-Vok ${rate(big[APP]).toFixed(1)} (${(rate(big[APP]) / top).toFixed(2)} of the ceiling), ` +
      `engine alone ${rate(big[ENGINE]).toFixed(1)}, syncthing ${rate(big.syncthing).toFixed(1)}`);
  }
});
