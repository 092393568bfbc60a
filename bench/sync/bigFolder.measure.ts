// A folder of 100,000 small files between two of our programs as users run
// them, and between two instances of the comparison program in the same run:
// the first sync, then a restart of both programs of each pair to idle (both
// sides done and the processes quiet, with no file written again), and the
// memory of our programs after each. Prints figures; fails only if a side
// never gets there, ends with wrong bytes, or writes files again at the restart.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { sleep } from '../../tests/e2e/harness/processes.mjs';
import { startAppPair, type AppSide } from './appPair';
import { differing, holdsAll, linkInto, makeSmallFiles } from './datasets.mjs';
import { pageHeapMiB, profiledRun, restartSplit, startPageProfile, threadMeter, treeCpu, treePss } from './processFigures';
import { startSyncthingPair } from './syncthingPair.mjs';

const fileCount = Number(process.env.NUVOK_BENCH_BIG_FOLDER_FILES ?? 100_000);
const limitMs = Number(process.env.NUVOK_BENCH_LIMIT_S ?? 1800) * 1000;
/** Quiet: the process trees of a pair used less than this share of one core over QUIET_MS. */
const QUIET_SHARE = 0.15;
const QUIET_MS = 3_000;
// NUVOK_BENCH_BIG_FOLDER_RESTARTS=<n> (default 3): the restart of each pair measured n times over the same
// synced tree; the figure is their median.
const restarts = Math.max(1, Number(process.env.NUVOK_BENCH_BIG_FOLDER_RESTARTS ?? 3));
// NUVOK_BENCH_BIG_FOLDER_PROFILE=<folder> (with RESTARTS of 2 or more): where both pages' script spends
// the first restart until every file shows synced, printed as a split of its parts (.cpuprofile files left
// there; the split needs a page built with NUVOK_WEB_MINIFY=0, which names its functions).
const restartProfileDir = process.env.NUVOK_BENCH_BIG_FOLDER_PROFILE;
// NUVOK_BENCH_PROFILE=<folder>: where both programs' pages and threads spend the first sync
// (the pages' .cpuprofile files are left in that folder; the profiler slows the run).
const profileDir = process.env.NUVOK_BENCH_PROFILE;
const APP = 'Nu-Vok';
const OTHER = 'syncthing';

let root = '';
let src = '';
let sizes: Record<string, number> = {};
const figures: Record<string, { first?: number; restart?: number; restarts?: number[]; rewritten?: number; rehashed?: number }> = { [APP]: {}, [OTHER]: {} };
const memory: string[] = [];

beforeAll(() => {
  if (fileCount <= 0) return;
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-bench-big-'));
  src = path.join(root, 'src');
  sizes = makeSmallFiles(src, fileCount);
});
afterAll(() => {
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

/** Each file of a folder with what would change if it were written again. */
function fileStamps(folder: string): Map<string, string> {
  const out = new Map<string, string>();
  const walk = (dir: string) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, e.name);
      if (e.isDirectory()) walk(full);
      else if (e.isFile() && full.includes(`${path.sep}many${path.sep}`)) {
        const st = fs.statSync(full);
        out.set(full, `${st.ino}:${st.mtimeMs}`);
      }
    }
  };
  walk(folder);
  return out;
}

function changedStamps(before: Map<string, string>, after: Map<string, string>): number {
  let n = 0;
  for (const [file, stamp] of before) if (after.get(file) !== stamp) n++;
  return n + Math.max(0, after.size - before.size);
}

/** How many files a program's listings read and hashed, by what it wrote to its error stream. */
function hashedFiles(stderr: string): number {
  let n = 0;
  for (const m of stderr.matchAll(/get_files: hashed (\d+) files of /g)) n += Number(m[1]);
  return n;
}

/** The CPU share of a core in each 2 s from the first sample on, stamped with its start (s after `from`). */
function cpuTrace(samples: Array<{ at: number; cpu: number }>, from: number): string {
  const out: string[] = [];
  let start = samples[0];
  for (const s of samples) {
    if (s.at - start.at < 2_000) continue;
    out.push(`${((start.at - from) / 1000).toFixed(0)}s ${((s.cpu - start.cpu) / ((s.at - start.at) / 1000)).toFixed(2)}`);
    start = s;
  }
  return out.join(', ');
}

function median(xs: number[]): number {
  const sorted = [...xs].sort((x, y) => x - y);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/** Waits until `done` holds; answers when it did (ms). */
async function untilDone(done: () => Promise<boolean>, startedAt: number, what: string): Promise<number> {
  while (!(await done().catch(() => false))) {
    if (performance.now() - startedAt > limitMs) throw new Error(`${what} not done within ${limitMs / 1000} s`);
    await sleep(250);
  }
  return performance.now();
}

/** Waits until `done` holds and then the process trees stay quiet; answers when the quiet began (ms). */
async function untilIdle(pids: () => number[], done: () => Promise<boolean>, startedAt: number, what: string, trace?: Array<{ at: number; cpu: number }>): Promise<number> {
  await untilDone(done, startedAt, what);
  const cpu = () => pids().reduce((sum, p) => sum + treeCpu(p), 0);
  const samples: Array<{ at: number; cpu: number }> = [];
  for (;;) {
    samples.push({ at: performance.now(), cpu: cpu() });
    trace?.push(samples[samples.length - 1]);
    while (samples.length > 1 && samples[samples.length - 1].at - samples[1].at >= QUIET_MS) samples.shift();
    const first = samples[0];
    const last = samples[samples.length - 1];
    if (last.at - first.at >= QUIET_MS && (last.cpu - first.cpu) / ((last.at - first.at) / 1000) < QUIET_SHARE) return first.at;
    if (performance.now() - startedAt > limitMs) throw new Error(`${what} never quiet within ${limitMs / 1000} s`);
    await sleep(250);
  }
}

/** How long the page takes to read every stored index entry again, as a start does (ms), and how many there are. */
const READ_STORED_INDEX = `(async () => {
  const started = performance.now();
  const db = await new Promise((resolve, reject) => { const r = indexedDB.open('nuvok-index'); r.onsuccess = () => resolve(r.result); r.onerror = () => reject(r.error); });
  const store = db.transaction('entries', 'readonly').objectStore('entries');
  const read = (req) => new Promise((resolve, reject) => { req.onsuccess = () => resolve(req.result); req.onerror = () => reject(req.error); });
  const [keys] = await Promise.all([read(store.getAllKeys()), read(store.getAll())]);
  db.close();
  return { ms: performance.now() - started, entries: keys.length };
})()`;

async function noteMemory(phase: string, sides: AppSide[]) {
  for (const s of sides) {
    const pss = treePss(s.pid);
    const heap = await pageHeapMiB(s.page, true);
    const line = `${phase}: ${s.name}: page heap ${heap.toFixed(0)} MiB, PSS ${pss.total.toFixed(0)} MiB (${pss.parts})`;
    memory.push(line);
    console.log(`[bench] ${fileCount} files: ${line}`);
  }
}


it.skipIf(fileCount <= 0)('our two programs: first sync, then a restart to idle', async () => {
  const pair = await startAppPair('bench-big');
  try {
    const { a, b } = pair;
    const started = performance.now();
    linkInto(src, 'many', a.folder, path.join(root, 'staging'))();
    // The first sync ends when the last file is in and both rows say so.
    let doneAt = 0;
    const sync = async () => {
      doneAt = await untilDone(async () => holdsAll(b.folder, sizes) && (await pair.synced(fileCount)), started, `${APP}: the first sync`);
    };
    if (profileDir) await profiledRun(APP, [a, b], profileDir, `big-${fileCount}`, ' in the first sync', sync);
    else await sync();
    const first = (doneAt - started) / 1000;
    figures[APP].first = first;
    console.log(`[bench] ${APP}: ${fileCount} files of 4 KiB: first sync ${first.toFixed(1)} s`);
    expect(differing(src, b.folder, sizes), `${APP}: files with wrong bytes`).toEqual([]);
    await noteMemory('after the first sync', [a, b]);

    for (let round = 1; round <= restarts; round++) {
      const before = fileStamps(b.folder);
      // Profiled, each page is sampled from the moment it can be reached.
      const stops: Array<(top?: number, saveAs?: string) => Promise<string>> = [];
      // Only the first restart is sampled (the sampling slows it): the figure is the median of the others.
      const profiled = !!restartProfileDir && round === 1 && restarts > 1;
      const restarted = await pair.restart(profiled ? async (s) => void stops.push(await startPageProfile(s.page)) : undefined);
      // Where the time goes: the programs and their pages up, the rows showing every file synced, the processes quiet.
      const shownAt = performance.now();
      const trace: Array<{ at: number; cpu: number }> = [];
      const threads = [a, b].map((s) => threadMeter(s.pid));
      const syncedAt = await untilDone(() => pair.synced(fileCount), restarted, `${APP}: the restart`);
      // The sampling itself would keep the pages from ever being quiet: it ends once every file shows synced.
      if (profiled) {
        fs.mkdirSync(restartProfileDir!, { recursive: true });
        for (const [i, s] of [a, b].entries()) {
          const saveAs = path.join(restartProfileDir!, `big-${fileCount}-restart-${round}-${s.name}.cpuprofile`);
          console.log(`[bench] ${APP} ${s.name} page script in restart ${round} until every file showed synced: ${await stops[i](15, saveAs)}`);
          console.log(`[bench] ${APP} ${s.name} restart ${round}: ${restartSplit(JSON.parse(fs.readFileSync(saveAs, 'utf8')))}`);
        }
      }
      const quietAt = await untilIdle(() => [a.pid, b.pid], () => pair.synced(fileCount), restarted, `${APP}: the restart`, trace);
      for (const [i, s] of threads.entries()) console.log(`[bench] ${APP} ${[a, b][i].name} busiest threads in the restart (CPU s/min): ${s(12)}`);
      const seconds = (quietAt - restarted) / 1000;
      if (!profiled) (figures[APP].restarts ??= []).push(seconds);
      figures[APP].rewritten = (figures[APP].rewritten ?? 0) + changedStamps(before, fileStamps(b.folder));
      // Each listing that read and hashed files says how many.
      figures[APP].rehashed = (figures[APP].rehashed ?? 0) + [a, b].reduce((sum, s) => sum + hashedFiles(s.app.stderr), 0);
      const at = (t: number) => ((t - restarted) / 1000).toFixed(1);
      console.log(`[bench] ${APP}: restart ${round}, both trees' CPU share of a core after every file showed synced: ${cpuTrace(trace, restarted)}`);
      console.log(
        `[bench] ${APP}: restart ${round}${profiled ? ' (sampled, not counted)' : ''} of both to idle ${seconds.toFixed(1)} s (folder screens shown at ${at(shownAt)} s, ` +
          `every file shown synced at ${at(syncedAt)} s, quiet from ${at(quietAt)} s), files written again ${figures[APP].rewritten}, ` +
          `files hashed again ${figures[APP].rehashed}`,
      );
    }
    figures[APP].restart = median(figures[APP].restarts!);
    await noteMemory('idle after the restart', [a, b]);
    for (const s of [a, b]) {
      const read = (await s.page.evaluate(READ_STORED_INDEX)) as { ms: number; entries: number };
      const line = `${s.name}'s page reads its ${read.entries} stored index entries in ${read.ms.toFixed(0)} ms`;
      console.log(`[bench] ${APP}: ${line}`);
      memory.push(line);
      expect(read.entries, `${APP}: ${s.name}'s stored index`).toBeGreaterThanOrEqual(fileCount);
    }
    expect(figures[APP].rewritten, `${APP}: files written again at the restart`).toBe(0);
    expect(figures[APP].rehashed, `${APP}: files hashed again at the restart`).toBe(0);
  } finally {
    await pair.stop();
  }
});

it.skipIf(fileCount <= 0)('two instances of the comparison program: first sync, then a restart to idle', async () => {
  const pair = await startSyncthingPair(root);
  try {
    const pids = () => [pair.a.proc.pid, pair.b.proc.pid];
    const started = performance.now();
    linkInto(src, 'many', pair.a.folder, path.join(root, 'staging-st'))();
    await pair.a.scan();
    const idle = async () => {
      const [x, y] = await Promise.all([pair.a.status(), pair.b.status()]);
      return x.state === 'idle' && y.state === 'idle' && y.needTotalItems === 0 && holdsAll(pair.b.folder, sizes);
    };
    figures[OTHER].first = ((await untilDone(idle, started, `${OTHER}: the first sync`)) - started) / 1000;
    console.log(`[bench] ${OTHER}: ${fileCount} files of 4 KiB: first sync ${figures[OTHER].first.toFixed(1)} s`);
    expect(differing(src, pair.b.folder, sizes), `${OTHER}: files with wrong bytes`).toEqual([]);

    for (let round = 1; round <= restarts; round++) {
      const before = fileStamps(pair.b.folder);
      const wall = Date.now();
      const restarted = await pair.restart();
      const quietAt = await untilIdle(pids, () => pair.settledSince(wall), restarted, `${OTHER}: the restart`);
      const seconds = (quietAt - restarted) / 1000;
      (figures[OTHER].restarts ??= []).push(seconds);
      figures[OTHER].rewritten = (figures[OTHER].rewritten ?? 0) + changedStamps(before, fileStamps(pair.b.folder));
      console.log(`[bench] ${OTHER}: restart ${round} of both to idle ${seconds.toFixed(1)} s, files written again ${figures[OTHER].rewritten}`);
    }
    figures[OTHER].restart = median(figures[OTHER].restarts!);
  } finally {
    await pair.stop();
  }
});

afterAll(() => {
  if (fileCount <= 0) return;
  const ours = figures[APP];
  const theirs = figures[OTHER];
  const ratio = (x?: number, y?: number) => (x && y ? (x / y).toFixed(2) : 'n/a');
  console.log(`[bench] ${fileCount} files of 4 KiB, ours / ${OTHER}:`);
  console.log(`[bench]   first sync: ${ours.first?.toFixed(1) ?? '-'} s / ${theirs.first?.toFixed(1) ?? '-'} s = ${ratio(ours.first, theirs.first)}`);
  const each = (f: { restarts?: number[] }) => (f.restarts && f.restarts.length > 1 ? ` (${f.restarts.map((x) => x.toFixed(1)).join(', ')})` : '');
  console.log(
    `[bench]   restart of both programs to idle${(ours.restarts?.length ?? 0) > 1 ? `, median of ${ours.restarts!.length}` : ''}: ${ours.restart?.toFixed(1) ?? '-'} s${each(ours)} / ${theirs.restart?.toFixed(1) ?? '-'} s${each(theirs)} = ${ratio(ours.restart, theirs.restart)}; ` +
      `files written again ${ours.rewritten ?? '-'} / ${theirs.rewritten ?? '-'}; ours hashed again ${ours.rehashed ?? '-'}`,
  );
  for (const line of memory) console.log(`[bench]   ${line}`);
});
