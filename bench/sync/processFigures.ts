// What one running program costs, read from /proc: the CPU time of its whole
// process tree (the main process and the web engine's processes it started),
// the proportional memory (PSS) of each of those processes, and the page's
// script heap through its DevTools session.
import fs from 'node:fs';

const TICKS = 100; // USER_HZ on Linux

interface Proc {
  pid: number;
  name: string;
  ppid: number;
  /** utime + stime, seconds. */
  cpu: number;
}

function readProc(pid: number): Proc | null {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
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
  for (const p of processTree(root)) {
    const mib = pssMiB(p.pid);
    if (mib < 1) continue;
    total += mib;
    parts.push(`${roleOf(p)} ${mib.toFixed(0)}`);
  }
  return { total, parts: parts.join(', ') };
}

function roleOf(p: Proc): string {
  try {
    const args = fs.readFileSync(`/proc/${p.pid}/cmdline`, 'utf8').split('\0');
    const type = args.find((a) => a.startsWith('--type='))?.slice(7);
    if (type === 'zygote' && args.some((a) => a.startsWith('--no-zygote-sandbox'))) return 'zygote';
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
