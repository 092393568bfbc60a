import { it } from 'vitest';
import { runRandomized } from '/work/wt/speed-page/web/src/features/sync/core/testing/randomizedSync';
it('trace', async () => {
  const lines: string[] = [];
  const r = await runRandomized(Number(process.env.SEED ?? 30), { trace: (l) => lines.push(l) });
  console.log(r.faults.join('\n'));
  console.log(lines.filter((l) => /b\.txt|restart|links|offline|unreadable|channel|faults/.test(l)).join('\n'));
}, 60000);
