// Two of our programs left running as a user would: paired through the
// screens, a 10,000-file folder put in on one side, a stretch of edits,
// renames, creations and deletions on both sides, then nothing at all, the
// folder's file list open throughout. Prints per phase the CPU seconds a
// minute of each program (its main process and the web engine's processes),
// the PSS of every process and the page's script heap, beside their goals;
// fails only if the two folders do not agree at the end.
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { sleep, until } from '../../tests/e2e/harness/processes.mjs';
import { saveScreenshot } from '../../tests/e2e/harness/screenshots.mjs';
import { startAppPair, type AppSide } from './appPair';
import { linkInto, makeSmallFiles } from './datasets.mjs';
import { cpuMeter, pageHeapMiB, pageProfile, pssMiB, threadMeter, treePss } from './processFigures';

const fileCount = Number(process.env.NUVOK_SOAK_FILES ?? 10_000);
const churnS = Number(process.env.NUVOK_SOAK_CHURN_S ?? 120);
const idleS = Number(process.env.NUVOK_SOAK_IDLE_S ?? 60);
const opsPerS = Number(process.env.NUVOK_SOAK_OPS ?? 3);
// How often the churn stops to read every process's memory (after a collection), to show growth or its absence.
const sampleS = Number(process.env.NUVOK_SOAK_SAMPLE_S ?? Math.max(60, churnS / 6));
// NUVOK_SOAK_PROFILE=1: where Beta's page script spends the first sync and each rest;
// NUVOK_SOAK_PROFILE=<folder>: the same, each whole profile also saved there (DevTools opens them).
const profileTo = process.env.NUVOK_SOAK_PROFILE;
const profile = !!profileTo;
const saveAs = (name: string) => (profileTo && profileTo !== '1' ? (fs.mkdirSync(profileTo, { recursive: true }), path.join(profileTo, `${name}.cpuprofile`)) : undefined);
const GOAL = { cpuPerMin: 1, heapMiB: 150, pssMiB: 700 };

let pair: Awaited<ReturnType<typeof startAppPair>> | undefined;
let root = '';
afterAll(async () => {
  await pair?.stop();
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

/** Every user file of a folder with the hash of its bytes. */
function hashes(folder: string): Map<string, string> {
  const out = new Map<string, string>();
  const walk = (dir: string, prefix: string) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      if (e.name.startsWith('.nuvok') || e.name === 'Nu-Vok (do not delete).txt' || e.name.endsWith('.nuvok-part')) continue;
      const rel = prefix ? `${prefix}/${e.name}` : e.name;
      if (e.isDirectory()) walk(path.join(dir, e.name), rel);
      else if (e.isFile()) out.set(rel, crypto.createHash('sha256').update(fs.readFileSync(path.join(dir, e.name))).digest('hex'));
    }
  };
  walk(folder, '');
  return out;
}

function disagreeing(a: string, b: string): string[] {
  const [ha, hb] = [hashes(a), hashes(b)];
  const names = new Set([...ha.keys(), ...hb.keys()]);
  return [...names].filter((n) => ha.get(n) !== hb.get(n)).sort();
}

async function report(phase: string, sides: AppSide[], cpu: number[], threads?: ((top?: number) => string)[]) {
  for (const [i, s] of sides.entries()) {
    if (threads) console.log(`[soak] ${phase}: ${s.name}: busiest threads (CPU s/min): ${threads[i]()}`);
    const pss = treePss(s.pid);
    const heap = await pageHeapMiB(s.page, true);
    console.log(
      `[soak] ${phase}: ${s.name}: CPU ${cpu[i].toFixed(2)} s/min (goal at rest ≤ ${GOAL.cpuPerMin}), ` +
        `PSS ${pss.total.toFixed(0)} MiB (goal ≤ ${GOAL.pssMiB}; ${pss.parts}), page heap ${heap.toFixed(0)} MiB (goal ≤ ${GOAL.heapMiB})`,
    );
  }
}

function tellLater(phase: string, sides: AppSide[], cpu: number[]) {
  for (const [i, s] of sides.entries()) console.log(`[soak] ${phase}, from its second minute on: ${s.name}: CPU ${cpu[i].toFixed(2)} s/min (goal at rest ≤ ${GOAL.cpuPerMin})`);
}

type MemorySample = { mainMiB: number; pssMiB: number; heapMiB: number; parts: string };

/** Every process's PSS and the page's script heap after a collection, per side. */
async function memoryNow(sides: AppSide[]): Promise<MemorySample[]> {
  const out: MemorySample[] = [];
  for (const s of sides) {
    const pss = treePss(s.pid);
    out.push({ mainMiB: pssMiB(s.pid), pssMiB: pss.total, heapMiB: await pageHeapMiB(s.page, true), parts: pss.parts });
  }
  return out;
}

const describe = (m: MemorySample) => `PSS ${m.pssMiB.toFixed(0)} MiB (${m.parts}), page heap ${m.heapMiB.toFixed(0)} MiB`;

/** The page's warnings and errors (its lines on standard error) by their text, the most frequent first. */
function pageWarnings(stderr: string, top = 8): string {
  const counts = new Map<string, number>();
  for (const line of stderr.split('\n')) {
    if (!line.startsWith('[page] ')) continue;
    // The text up to its first detail (an object, a path, a number).
    const text = line.slice(7).replace(/ \(.*:\d+\)$/, '').replace(/ (\{|\[object|\/|\d).*$/, '').slice(0, 90);
    counts.set(text, (counts.get(text) ?? 0) + 1);
  }
  const list = [...counts].sort((x, y) => y[1] - x[1]).slice(0, top);
  return list.length ? list.map(([t, n]) => `${n}× ${t}`).join('; ') : 'none';
}

/**
 * A rest of `idleS` seconds; with more than a minute of it, the CPU from its
 * second minute on is also told: the first minute after activity holds the
 * once-only work of a change (the next state-file write, the digests of the
 * new manifests, the first resync's fresh listing), what follows is the rest
 * a user leaving the program running sees.
 */
async function rest(pids: number[], during: (ms: number) => Promise<void>): Promise<number[] | undefined> {
  if (idleS <= 60) {
    await during(idleS * 1000);
    return undefined;
  }
  await during(60_000);
  const later = cpuMeter(pids);
  await during((idleS - 60) * 1000);
  return later();
}

/** One random change in `folder`: an edit, a rename, a new file or a deletion. */
function churnOnce(folder: string, tag: string, n: number) {
  const dirs = fs.readdirSync(path.join(folder, 'many')).filter((d) => d.startsWith('d'));
  const dir = path.join(folder, 'many', dirs[Math.floor(Math.random() * dirs.length)]);
  const files = fs.readdirSync(dir).filter((f) => !f.startsWith('.') && !f.endsWith('.nuvok-part'));
  const pick = files.length ? path.join(dir, files[Math.floor(Math.random() * files.length)]) : null;
  const kind = Math.floor(Math.random() * 4);
  try {
    if (kind === 0 && pick) fs.writeFileSync(pick, crypto.randomBytes(4096));
    else if (kind === 1 && pick) fs.renameSync(pick, path.join(dir, `r-${tag}-${n}.bin`));
    else if (kind === 2 || !pick) fs.writeFileSync(path.join(dir, `n-${tag}-${n}.bin`), crypto.randomBytes(4096));
    else fs.rmSync(pick);
  } catch {
    // the file went away under us (the peer's change landed): the next one counts
  }
}

it('two programs with a large folder: first sync, churn, rest', async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-soak-app-'));
  const src = path.join(root, 'src');
  makeSmallFiles(src, fileCount);
  pair = await startAppPair('soak-app');
  const { a, b } = pair;
  const sides = [a, b];
  const pids = sides.map((s) => s.pid);
  console.log(`[soak] ${fileCount} files of 4 KiB; churn ${churnS} s at ${opsPerS} changes a second; rest ${idleS} s`);
  await report('paired, empty folder', sides, [0, 0]);

  let meter = cpuMeter(pids);
  const started = performance.now();
  linkInto(src, 'many', a.folder, path.join(root, 'staging'))();
  const firstSync = () => until(() => pair!.synced(fileCount), 3600_000, 'the first sync');
  if (profile) console.log(`[soak] Beta's page in the first sync: ${await pageProfile(b.page, firstSync, 12, saveAs('beta-first-sync'))}`);
  else await firstSync();
  console.log(`[soak] first sync: ${((performance.now() - started) / 1000).toFixed(1)} s`);
  await report('first sync', sides, meter());
  // The receiving side's file list of the large folder, for a person to look at.
  saveScreenshot('soak-app-file-list', await b.page.screenshot());

  meter = cpuMeter(pids);
  let threads = pids.map(threadMeter);
  let later: number[] | undefined;
  if (profile) console.log(`[soak] Beta's page at rest after the first sync: ${await pageProfile(b.page, async () => void (later = await rest(pids, sleep)), 12, saveAs('beta-rest-after-sync'))}`);
  else later = await rest(pids, sleep);
  await report('at rest after the first sync', sides, meter(), threads);
  if (later) tellLater('at rest after the first sync', sides, later);

  meter = cpuMeter(pids);
  const churnStart = performance.now();
  const churnEnd = churnStart + churnS * 1000;
  const samples: MemorySample[][] = [await memoryNow(sides)];
  let nextSample = churnStart + sampleS * 1000;
  for (let n = 0; performance.now() < churnEnd; n++) {
    const side = sides[n % 2];
    churnOnce(side.folder, side.name, n);
    await sleep(1000 / opsPerS);
    if (performance.now() >= nextSample) {
      nextSample += sampleS * 1000;
      const sample = await memoryNow(sides);
      samples.push(sample);
      const minute = ((performance.now() - churnStart) / 60_000).toFixed(0);
      for (const [i, s] of sides.entries()) console.log(`[soak] churn, minute ${minute}: ${s.name}: ${describe(sample[i])}`);
    }
  }
  await report('churn', sides, meter());
  samples.push(await memoryNow(sides));
  for (const [i, s] of sides.entries()) {
    const [first, last] = [samples[0][i], samples[samples.length - 1][i]];
    console.log(
      `[soak] memory over the churn (${(churnS / 60).toFixed(0)} min): ${s.name}: main ${first.mainMiB.toFixed(0)} → ${last.mainMiB.toFixed(0)} MiB, ` +
        `all processes ${first.pssMiB.toFixed(0)} → ${last.pssMiB.toFixed(0)} MiB, page heap ${first.heapMiB.toFixed(0)} → ${last.heapMiB.toFixed(0)} MiB ` +
        `(highest on the way: main ${Math.max(...samples.map((x) => x[i].mainMiB)).toFixed(0)}, all ${Math.max(...samples.map((x) => x[i].pssMiB)).toFixed(0)}, heap ${Math.max(...samples.map((x) => x[i].heapMiB)).toFixed(0)})`,
    );
  }

  meter = cpuMeter(pids);
  const settleStart = performance.now();
  await until(async () => disagreeing(a.folder, b.folder).length === 0 && (await pair!.synced(0)), 600_000, 'both folders to agree').catch(() => {});
  console.log(`[soak] settled after the churn in ${((performance.now() - settleStart) / 1000).toFixed(1)} s`);
  meter = cpuMeter(pids);
  threads = pids.map(threadMeter);
  if (profile) console.log(`[soak] Beta's page at rest: ${await pageProfile(b.page, async () => void (later = await rest(pids, sleep)), 12, saveAs('beta-rest-after-churn'))}`);
  else later = await rest(pids, sleep);
  await report('at rest after the churn', sides, meter(), threads);
  if (later) tellLater('at rest after the churn', sides, later);

  for (const s of sides) console.log(`[soak] ${s.name}'s page warnings over the run: ${pageWarnings(s.app.stderr)}`);
  expect(disagreeing(a.folder, b.folder)).toEqual([]);
});
