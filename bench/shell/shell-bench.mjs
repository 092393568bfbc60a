// Figures for the shell: start-up to first paint, idle memory of the process
// tree, command round trip and a 1 MiB Base64 reply. Prints; never fails on speed.
import fs from 'node:fs';
import path from 'node:path';
import { launchDesktop } from '../../tests/e2e/harness/desktop.mjs';
import { makeDeviceHome, sleep } from '../../tests/e2e/harness/processes.mjs';

const runs = Number(process.env.NUVOK_BENCH_RUNS ?? 5);

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

/** Proportional set size of a process and all its descendants, in KiB. */
function treePssKiB(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  let total = 0;
  const stack = [pid];
  while (stack.length) {
    const p = stack.pop();
    try {
      const rollup = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {}
    stack.push(...(children.get(p) ?? []));
  }
  return total;
}

async function startupFigures() {
  const paints = [];
  const memory = [];
  for (let i = 0; i < runs; i++) {
    const device = makeDeviceHome('bench');
    const spawnedAt = Date.now();
    const app = await launchDesktop({ device });
    const page = await app.page(60000);
    const fcp = await page.waitFor(`(() => {
        const e = performance.getEntriesByName('first-contentful-paint')[0] || performance.getEntriesByName('first-paint')[0];
        return e ? performance.timeOrigin + e.startTime : 0;
      })()`, 30000);
    paints.push(fcp - spawnedAt);
    if (i === 0) {
      await sleep(5000);
      memory.push(treePssKiB(app.proc.pid));
    }
    await app.stop();
    device.remove();
  }
  paints.sort((a, b) => a - b);
  return { paints, memory };
}

async function bridgeFigures() {
  const device = makeDeviceHome('bench-bridge');
  const app = await launchDesktop({ device });
  const page = await app.page(60000);
  const probe = await page.evaluate(
    "window.__NUVOK_HOST__.invoke('is_run_on_startup', {}).then(() => 'is_run_on_startup', () => 'unknown_command_probe')",
  );
  const times = await page.evaluate(`(async () => {
      const host = window.__NUVOK_HOST__;
      const name = ${JSON.stringify(probe)};
      for (let i = 0; i < 200; i++) await host.invoke(name, {}).catch(() => {});
      const out = [];
      for (let i = 0; i < 10000; i++) {
        const t = performance.now();
        await host.invoke(name, {}).catch(() => {});
        out.push(performance.now() - t);
      }
      return out;
    })()`);
  times.sort((a, b) => a - b);

  // A 1 MiB file read back as one Base64 reply, when the file commands are there.
  const folder = path.join(device.home, 'bench-folder');
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'one-mib.bin'), Buffer.alloc(1 << 20, 7));
  const big = await page.evaluate(`(async () => {
      const host = window.__NUVOK_HOST__;
      const args = { folderPath: ${JSON.stringify(folder)}, relativePath: 'one-mib.bin', offset: 0, size: 1048576 };
      try { await host.invoke('read_file_chunk', args); } catch (e) { return { error: String(e) }; }
      const n = 20;
      const t = performance.now();
      let chars = 0;
      for (let i = 0; i < n; i++) chars += (await host.invoke('read_file_chunk', args)).length;
      const seconds = (performance.now() - t) / 1000;
      return { mibPerSecond: n / seconds, msPerReply: (seconds * 1000) / n, chars: chars / n };
    })()`);
  await app.stop();
  device.remove();
  return { probe, times, big };
}

const { paints, memory } = await startupFigures();
console.log(`start-up to first paint: median ${quantile(paints, 0.5).toFixed(0)} ms, ` +
  `best ${paints[0].toFixed(0)} ms, worst ${paints[paints.length - 1].toFixed(0)} ms (${runs} cold starts)`);
console.log(`idle memory of the process tree (PSS, 5 s after start): ${(memory[0] / 1024).toFixed(1)} MiB`);
const { probe, times, big } = await bridgeFigures();
console.log(`bridge round trip (${probe}, 10000 calls): median ${quantile(times, 0.5).toFixed(3)} ms, ` +
  `p99 ${quantile(times, 0.99).toFixed(3)} ms`);
if (big.error) console.log(`1 MiB Base64 reply: not measured (${big.error})`);
else console.log(`1 MiB Base64 reply (read_file_chunk): ${big.msPerReply.toFixed(1)} ms each, ` +
  `${big.mibPerSecond.toFixed(1)} MiB/s`);
