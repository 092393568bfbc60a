import { describe, expect, it } from 'vitest';
import type { SyncedFileRow } from '../../shared/lib/notices';
import { SyncedVersions } from './syncedFiles';

/** What the count means: synced versions in this update that the previous update did not have. */
function freshByDefinition(before: readonly SyncedFileRow[], rows: readonly SyncedFileRow[]): number {
  const key = (r: SyncedFileRow) => `${r.id}\u0000${r.updatedAt}`;
  const had = new Set(before.filter((r) => r.status === 'synced').map(key));
  return new Set(rows.filter((r) => r.status === 'synced' && !had.has(key(r))).map(key)).size;
}

/** A small deterministic generator, so a failing sequence can be run again. */
function lcg(seed: number) {
  let s = seed;
  return (n: number) => {
    s = (s * 1103515245 + 12345) % 2 ** 31;
    return Math.floor((s / 2 ** 31) * n);
  };
}

const STATUSES = ['synced', 'pending', 'downloading', 'uploading', 'conflict'];

/** The next list the way the engine hands lists out: unchanged rows as the same objects, changes as new ones. */
function nextRows(rows: readonly SyncedFileRow[], pick: (n: number) => number, serial: () => number, gone: SyncedFileRow[]): SyncedFileRow[] {
  const out = rows.slice();
  switch (pick(8)) {
    case 0: // a file appears
      out.splice(pick(out.length + 1), 0, { id: `f${serial()}`, updatedAt: 't0', status: STATUSES[pick(2)] });
      break;
    case 1: // a file goes
      if (out.length) gone.push(...out.splice(pick(out.length), 1));
      break;
    case 2: // a file that went comes back as it was
      if (gone.length) out.splice(pick(out.length + 1), 0, ...gone.splice(pick(gone.length), 1));
      break;
    case 3: // one file goes and another takes its place
      if (out.length) {
        const i = pick(out.length);
        gone.push(out[i]);
        out[i] = { id: `f${serial()}`, updatedAt: 't0', status: STATUSES[pick(2)] };
      }
      break;
    case 4: // the list comes in another order
      out.reverse();
      break;
    case 5: // the same rows again in a new array
      break;
    default: // a few rows change status or version
      for (let k = 0; k < 3 && out.length; k++) {
        const i = pick(out.length);
        out[i] = { ...out[i], status: STATUSES[pick(STATUSES.length)], updatedAt: pick(3) === 0 ? `t${serial()}` : out[i].updatedAt };
      }
  }
  return out;
}

describe('SyncedVersions', () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])('counts what the previous update did not have synced, update after update (seed %i)', (seed) => {
    const pick = lcg(seed);
    let n = 0;
    const serial = () => ++n;
    let rows: SyncedFileRow[] = Array.from({ length: 20 }, () => ({ id: `f${serial()}`, updatedAt: 't0', status: STATUSES[pick(3)] }));
    const seen = new SyncedVersions(rows);
    const gone: SyncedFileRow[] = [];
    for (let step = 0; step < 400; step++) {
      const next = nextRows(rows, pick, serial, gone);
      expect(seen.update(next), `step ${step}`).toBe(freshByDefinition(rows, next));
      rows = next;
    }
  });

  it('counts a file that comes back synced after it left the list, and not the same list twice', () => {
    const a = { id: 'a', updatedAt: 't1', status: 'synced' };
    const b = { id: 'b', updatedAt: 't1', status: 'synced' };
    const seen = new SyncedVersions([a, b]);
    const withoutA = [b];
    expect(seen.update(withoutA)).toBe(0);
    expect(seen.update(withoutA)).toBe(0);
    expect(seen.update([{ ...a }, b])).toBe(1);
  });
});
