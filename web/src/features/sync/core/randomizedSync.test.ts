import { describe, expect, it } from 'vitest';
import { runRandomized } from './testing/randomizedSync';

// `npm run -w web soak` runs many more seeds (SYNC_SOAK_RUNS, from SYNC_SOAK_FROM) and prints the figures.
const soakRuns = Number(process.env.SYNC_SOAK_RUNS ?? 0);
// Seeds 1 to 60, all of which hold now; the soak finds what is still open (see the README's reliability section).
// Beyond the first sixty: seeds that once found a fault no scenario test shows.
const FIXED_SEEDS = [...Array.from({ length: 60 }, (_, i) => i + 1), 1030683, 1031660, 1031721, 1061683, 1063577, 1151646, 1154841, 1201088, 1201848, 1201901, 1202001, 1202661, 1204532, 1204554];

describe.skipIf(soakRuns > 0)('randomized multi-device sync', () => {
  it.each(FIXED_SEEDS)('seed %i: devices agree on what their users did', async (seed) => {
    const report = await runRandomized(seed);
    expect(report.faults).toEqual([]);
  }, 60_000);
});

describe.runIf(soakRuns > 0)('randomized multi-device sync, soak', () => {
  it('runs the seeds and reports the faults found', async () => {
    const from = Number(process.env.SYNC_SOAK_FROM ?? 1000);
    const failed: Array<{ seed: number; faults: string[] }> = [];
    const started = Date.now();
    for (let seed = from; seed < from + soakRuns; seed++) {
      const report = await runRandomized(seed);
      if (report.faults.length > 0) {
        failed.push(report);
        // Said at once too, so a long run's faults can be traced while it goes on.
        console.log(`sync soak fault: seed ${seed}: ${report.faults[0]}`);
      }
      if ((seed - from + 1) % 50 === 0) console.log(`sync soak progress: ${seed - from + 1} of ${soakRuns} runs, ${failed.length} with faults`);
    }
    const lines = [`sync soak: ${soakRuns} runs (seeds ${from}..${from + soakRuns - 1}), ${failed.length} with faults, ${((Date.now() - started) / 1000).toFixed(0)} s`];
    for (const f of failed) lines.push(`  seed ${f.seed}: ${f.faults[0]}`);
    console.log(lines.join('\n'));
    expect(failed.map((f) => f.seed)).toEqual([]);
  }, 86_400_000);
});
