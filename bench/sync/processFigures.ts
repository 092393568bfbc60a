// What one running program costs, read from /proc: the CPU time of its whole
// process tree (the main process and the web engine's processes it started),
// the proportional memory (PSS) of each of those processes, and the page's
// script heap through its DevTools session.
import fs from 'node:fs';
import path from 'node:path';

const TICKS = 100; // USER_HZ on Linux

interface Proc {
  pid: number;
  name: string;
  ppid: number;
  /** utime + stime, seconds. */
  cpu: number;
}

function readProc(pid: number, file = `/proc/${pid}/stat`): Proc | null {
  try {
    const stat = fs.readFileSync(file, 'utf8');
    const close = stat.lastIndexOf(')');
    const name = stat.slice(stat.indexOf('(') + 1, close);
    const fields = stat.slice(close + 2).split(' ');
    // fields[0] is the state; ppid is fields[1], utime fields[11], stime fields[12].
    return { pid, name, ppid: Number(fields[1]), cpu: (Number(fields[11]) + Number(fields[12])) / TICKS };
  } catch {
    return null;
  }
}

/** The process and every process below it. */
export function processTree(root: number): Proc[] {
  const all = fs
    .readdirSync('/proc')
    .filter((n) => /^\d+$/.test(n))
    .map((n) => readProc(Number(n)))
    .filter((p): p is Proc => p !== null);
  const out: Proc[] = [];
  const want = new Set([root]);
  // Parents come before children in pid order only mostly: repeat until nothing joins.
  for (let grown = true; grown; ) {
    grown = false;
    for (const p of all) {
      if (!want.has(p.pid) && want.has(p.ppid)) {
        want.add(p.pid);
        grown = true;
      }
    }
  }
  for (const p of all) if (want.has(p.pid)) out.push(p);
  return out;
}

/** CPU seconds used so far by the tree (processes that ended are not counted). */
export function treeCpu(root: number): number {
  return processTree(root).reduce((sum, p) => sum + p.cpu, 0);
}

/** MiB of proportional set size of one process. */
export function pssMiB(pid: number): number {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const kb = Number(/^Pss:\s+(\d+)/m.exec(text)?.[1] ?? 0);
    return kb / 1024;
  } catch {
    return 0;
  }
}

/** PSS of each process of the tree, named by its role, and their sum. */
export function treePss(root: number): { total: number; parts: string } {
  const parts: string[] = [];
  let total = 0;
  const tree = processTree(root);
  const zygotes = new Set(tree.filter((p) => roleOf(p) === 'zygote').map((p) => p.pid));
  for (const p of tree) {
    const mib = pssMiB(p.pid);
    if (mib < 1) continue;
    total += mib;
    // The page's and the utility processes start as forks of a zygote and keep its command line.
    const role = p.pid === root ? 'main' : zygotes.has(p.ppid) ? 'renderer' : roleOf(p);
    parts.push(`${role} ${mib.toFixed(0)}`);
  }
  return { total, parts: parts.join(', ') };
}

function roleOf(p: Proc): string {
  try {
    const args = fs.readFileSync(`/proc/${p.pid}/cmdline`, 'utf8').split('\0');
    const type = args.find((a) => a.startsWith('--type='))?.slice(7);
    return type ?? 'main';
  } catch {
    return p.name;
  }
}

/** CPU seconds a minute over a stretch of time: call once at the start, then read it at the end. */
export function cpuMeter(roots: number[]) {
  const startCpu = roots.map(treeCpu);
  const startAt = performance.now();
  return () => {
    const minutes = (performance.now() - startAt) / 60_000;
    return roots.map((r, i) => (treeCpu(r) - startCpu[i]) / minutes);
  };
}

interface HeapPage {
  send(method: string, params?: object): Promise<unknown>;
}

/** MiB of the page's script heap in use, after a collection when `collect` is set. */
export async function pageHeapMiB(page: HeapPage, collect = false): Promise<number> {
  if (collect) await page.send('HeapProfiler.collectGarbage', {});
  const { usedSize } = (await page.send('Runtime.getHeapUsage', {})) as { usedSize: number };
  return usedSize / (1024 * 1024);
}

/** Each thread of each process of the tree (its id, name and CPU seconds), with its process. */
function* treeThreads(tree: Proc[]): Generator<{ p: Proc; tid: number; t: Proc }> {
  for (const p of tree) {
    let tids: string[] = [];
    try {
      tids = fs.readdirSync(`/proc/${p.pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      const t = readProc(Number(tid), `/proc/${p.pid}/task/${tid}/stat`);
      if (t) yield { p, tid: Number(tid), t };
    }
  }
}

function threadCpu(root: number): Map<string, number> {
  const out = new Map<string, number>();
  for (const { p, tid, t } of treeThreads(processTree(root))) out.set(`${p.pid === root ? 'main' : p.pid}/${t.name}#${tid}`, t.cpu);
  return out;
}

/** The threads of the tree that used the most CPU over a stretch: call at the start, read at the end. */
export function threadMeter(root: number) {
  const start = threadCpu(root);
  const startAt = performance.now();
  return (top = 8) => {
    const minutes = (performance.now() - startAt) / 60_000;
    return [...threadCpu(root)]
      .map(([name, cpu]) => [name.replace(/#\d+$/, ''), (cpu - (start.get(name) ?? 0)) / minutes] as const)
      .filter(([, perMin]) => perMin > 0)
      .sort((x, y) => y[1] - x[1])
      .slice(0, top)
      .map(([name, perMin]) => `${name} ${perMin.toFixed(2)}`)
      .join(', ');
  };
}

interface ProfileNode {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number };
  hitCount?: number;
}

/**
 * Samples the page's script while `during` runs; answers the functions that
 * took the most samples. With `saveAs` the whole profile is also written there
 * (a .cpuprofile file DevTools opens).
 */
export async function pageProfile(page: HeapPage, during: () => Promise<void>, top = 12, saveAs?: string): Promise<string> {
  const stop = await startPageProfile(page);
  await during();
  return stop(top, saveAs);
}

/** Starts sampling the page's script; the function answered stops it and answers as `pageProfile` does. */
export async function startPageProfile(page: HeapPage): Promise<(top?: number, saveAs?: string) => Promise<string>> {
  await page.send('Profiler.enable', {});
  await page.send('Profiler.setSamplingInterval', { interval: 500 });
  await page.send('Profiler.start', {});
  return async (top = 12, saveAs?: string) => {
    const { profile } = (await page.send('Profiler.stop', {})) as { profile: { nodes: ProfileNode[]; samples: number[]; timeDeltas: number[] } };
    if (saveAs) fs.writeFileSync(saveAs, JSON.stringify(profile));
    return topFunctions(profile, top);
  };
}

function topFunctions(profile: { nodes: ProfileNode[]; samples: number[]; timeDeltas: number[] }, top: number): string {
  const byName = new Map<string, number>();
  const nodes = new Map(profile.nodes.map((n) => [n.id, n]));
  profile.samples.forEach((id, i) => {
    const f = nodes.get(id)!.callFrame;
    const name = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber}`;
    byName.set(name, (byName.get(name) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
  });
  return [...byName]
    // "(program)" is the page's thread outside script: style, layout, paint and the engine's own work.
    .filter(([name]) => !name.startsWith('(idle)'))
    .sort((x, y) => y[1] - x[1])
    .slice(0, top)
    .map(([name, ms]) => `${name} ${ms.toFixed(0)} ms`)
    .join('; ');
}

/**
 * Runs `run` with every side's page script sampled (each profile saved in
 * `dir` as `<tag>-<name>.cpuprofile`) and its program's threads metered, then
 * prints where the time went, `during` naming the stretch measured.
 */
export async function profiledRun(
  app: string,
  sides: Array<{ name: string; pid: number; page: HeapPage }>,
  dir: string,
  tag: string,
  during: string,
  run: () => Promise<void>,
): Promise<void> {
  fs.mkdirSync(dir, { recursive: true });
  const threads = sides.map((s) => threadMeter(s.pid));
  const pages: string[] = [];
  const nest = (i: number): Promise<void> =>
    i === sides.length
      ? run()
      : pageProfile(sides[i].page, () => nest(i + 1), 15, path.join(dir, `${tag}-${sides[i].name}.cpuprofile`)).then((top) => {
          pages[i] = top;
        });
  await nest(0);
  for (const [i, s] of sides.entries()) {
    console.log(`[bench] ${app} ${s.name} busiest threads${during} (CPU s/min): ${threads[i](12)}`);
    console.log(`[bench] ${app} ${s.name} page script${during}: ${pages[i]}`);
  }
}

/**
 * Where the page's thread went in a restart, by what it was doing: each
 * sample goes to the innermost function on its stack that names a part
 * (a scan's listing inside a manifest's handling counts as the scan), and
 * each part says its milliseconds and when (s after the sampling began) it
 * first and last ran. Needs a page built with its functions' names.
 */
const RESTART_PARTS: Array<[string, string[]]> = [
  ['stored index read', ['open', 'read', 'load']],
  ['state file read', ['tryHydrate', 'readStateFileBytes', 'parseStateFile']],
  ['state file write', ['writeStateFileOnce', 'writeStateFileContents']],
  ['scan', ['scanWith', 'mergeListing', 'presentDespiteListing']],
  ['manifest send', ['sendManifestOver', 'splitEntries', 'resendManifest', 'unchangedDigest', 'drain', 'endTurn']],
  ['manifest receive', ['decodeChannelMessages', 'take']],
  ['manifest compare', ['handleIncomingManifest', 'onManifestSummary', 'applyRemoteDeletions', 'learnHistory', 'scheduleDownloads']],
  ['rows', ['refresh', 'buildFileRows', 'seedLocalFileState']],
  ['drawing', ['performWorkOnRoot', 'commitRoot']],
  ['bridge', ['QWebChannel.transport.onmessage', 'QWebChannel.handleSignal', 'QObject.signalEmitted']],
  ['garbage collection', ['(garbage collector)']],
];

export function restartSplit(profile: { nodes: Array<ProfileNode & { children?: number[] }>; samples: number[]; timeDeltas: number[] }): string {
  const nodes = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map<number, number>();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const partByName = new Map<string, string>();
  for (const [part, names] of RESTART_PARTS) for (const n of names) partByName.set(n, part);
  const parts = new Map<string, { ms: number; first: number; last: number }>();
  let at = 0;
  profile.samples.forEach((id, i) => {
    const dt = profile.timeDeltas[i] ?? 0;
    at += dt;
    const leaf = nodes.get(id)!.callFrame.functionName;
    if (leaf === '(idle)') return;
    let part = 'other script';
    if (leaf === '(program)') part = 'engine (outside script)';
    for (let x: number | undefined = id; x !== undefined; x = parent.get(x)) {
      const p = partByName.get(nodes.get(x)!.callFrame.functionName);
      if (p) {
        part = p;
        break;
      }
    }
    const s = parts.get(part) ?? { ms: 0, first: at, last: at };
    s.ms += dt / 1000;
    s.last = at;
    parts.set(part, s);
  });
  return [...parts]
    .sort((x, y) => y[1].ms - x[1].ms)
    .map(([part, s]) => `${part} ${s.ms.toFixed(0)} ms (${(s.first / 1e6).toFixed(1)}–${(s.last / 1e6).toFixed(1)} s)`)
    .join('; ');
}

/** The parts of a program its threads are counted under. */
const PARTS = ['page main thread', 'page channel and messages', 'page drawing', 'window compositor', 'network service', 'file service', 'program main thread', 'other'] as const;
type Part = (typeof PARTS)[number];

/** Which part of the program a thread works for, by its process and name. */
function partOf(process: 'main' | 'renderer' | 'other', mainThread: boolean, name: string): Part {
  if (process === 'renderer') {
    if (mainThread) return 'page main thread';
    if (name.startsWith('WebRTC_') || name === 'Chrome_ChildIOT') return 'page channel and messages';
    if (name === 'Compositor' || name === 'CompositorTileW') return 'page drawing';
    return 'other';
  }
  if (process === 'main') {
    if (mainThread) return 'program main thread';
    if (name === 'VizCompositorTh' || name.startsWith('llvmpipe') || name === 'Chrome_InProcGp' || name === 'CompositorTileW') return 'window compositor';
    if (name === 'NetworkService' || name === 'Chrome_IOThread') return 'network service';
    // The command pools keep the program's name; the byte path, the disk and the watchers have their own.
    if (name === 'nuvok' || name.startsWith('nuvok-') || name.startsWith('nuvok:') || name === 'inotify_reader') return 'file service';
  }
  return 'other';
}

function partCpu(root: number): Map<string, { part: Part; cpu: number }> {
  const out = new Map<string, { part: Part; cpu: number }>();
  const tree = processTree(root);
  const zygotes = new Set(tree.filter((p) => roleOf(p) === 'zygote').map((p) => p.pid));
  for (const { p, tid, t } of treeThreads(tree)) {
    const process = p.pid === root ? 'main' : zygotes.has(p.ppid) ? 'renderer' : 'other';
    out.set(`${p.pid}/${tid}`, { part: partOf(process, tid === p.pid, t.name), cpu: t.cpu });
  }
  return out;
}

/** CPU seconds of each part of a program over a stretch: call at the start, read at the end (parts under 0.05 s left out). */
export function partsMeter(root: number) {
  const start = partCpu(root);
  return (): Array<[Part, number]> => {
    const sums = new Map<Part, number>();
    for (const [key, t] of partCpu(root)) sums.set(t.part, (sums.get(t.part) ?? 0) + t.cpu - (start.get(key)?.cpu ?? 0));
    return PARTS.map((part) => [part, sums.get(part) ?? 0] as [Part, number]).filter(([, cpu]) => cpu >= 0.05);
  };
}

interface MetricsPage {
  send(method: string, params?: object): Promise<unknown>;
}

const WORK = ['TaskDuration', 'ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration'] as const;

async function pageWorkNow(page: MetricsPage): Promise<Record<string, number>> {
  await page.send('Performance.enable', {});
  const { metrics } = (await page.send('Performance.getMetrics', {})) as { metrics: Array<{ name: string; value: number }> };
  return Object.fromEntries(metrics.filter((m) => (WORK as readonly string[]).includes(m.name)).map((m) => [m.name, m.value]));
}

/**
 * What the page's main thread did over a stretch, as the engine counts it:
 * seconds in tasks, of them in script and in style and layout. Call at the
 * start; the answer reads it at the end.
 */
export async function pageWorkMeter(page: MetricsPage): Promise<() => Promise<{ tasks: number; script: number; styleAndLayout: number }>> {
  const start = await pageWorkNow(page);
  return async () => {
    const end = await pageWorkNow(page);
    const d = (k: (typeof WORK)[number]) => (end[k] ?? 0) - (start[k] ?? 0);
    return { tasks: d('TaskDuration'), script: d('ScriptDuration'), styleAndLayout: d('RecalcStyleDuration') + d('LayoutDuration') };
  };
}
