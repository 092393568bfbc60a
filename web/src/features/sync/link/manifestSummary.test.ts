import { describe, expect, it } from 'vitest';
import type { Manifest } from '../core/types';
import { summaryDigest, unchangedDigest, type SentManifest } from './manifestSummary';

const entry = (id: string, hash = 'h-' + id, extra = {}) => ({ id, name: id, size: 3, hash, updatedAt: '2026-01-01T00:00:00.000Z', deleted: false, ...extra });
const list = (): Manifest => [entry('a.txt'), entry('b/c.txt', 'h2', { seen: ['x'] }), { ...entry('gone.txt'), deleted: true, deletedAt: '2026-01-02T00:00:00.000Z' }];

describe('manifest summaries', () => {
  it('give both ends the same digest for the same list, and another for any change the peer would read', () => {
    const m = list();
    const d = summaryDigest(m);
    expect(summaryDigest(JSON.parse(JSON.stringify(m)))).toBe(d);
    expect(d).toMatch(/^[0-9a-f]{16}$/);
    const changes: Array<[string, (m: Manifest) => void]> = [
      ['a hash', (x) => void (x[0] = { ...x[0], hash: 'other' })],
      ['what a version had seen', (x) => void (x[1] = { ...x[1], seen: ['x', 'y'] })],
      ['a deletion undone', (x) => void (x[2] = { ...x[2], deleted: false })],
      ['the order', (x) => void x.reverse()],
      ['an entry less', (x) => void x.pop()],
    ];
    for (const [what, change] of changes) {
      const x = list();
      change(x);
      expect(summaryDigest(x), what).not.toBe(d);
    }
  });

  it('say a summary only for the list last sent, unpatched, or for one found to hold the same', () => {
    const stamps = new Map<Manifest, number>();
    const stampOf = (m: Manifest) => stamps.get(m) ?? 0;
    const sent0 = list();
    const sent: SentManifest = { manifest: sent0, stamp: 0 };
    expect(unchangedDigest(undefined, sent0, stampOf)).toBeUndefined();
    expect(unchangedDigest(sent, sent0, stampOf)).toBe(summaryDigest(list()));
    // A rescan that found nothing new: another list, the same entries; the record moves to it.
    const rescanned = list();
    expect(unchangedDigest(sent, rescanned, stampOf)).toBe(summaryDigest(list()));
    expect(sent.manifest).toBe(rescanned);
    // The list patched in place (a download put in) is no longer what went.
    rescanned.push(entry('new.txt'));
    stamps.set(rescanned, 1);
    expect(unchangedDigest(sent, rescanned, stampOf)).toBeUndefined();
  });

  it('take a list patched after it was sent, before its digest was worked out, for changed', () => {
    const stamps = new Map<Manifest, number>();
    const stampOf = (m: Manifest) => stamps.get(m) ?? 0;
    const m = list();
    const sent: SentManifest = { manifest: m, stamp: 0 };
    m.push(entry('new.txt'));
    stamps.set(m, 1);
    expect(unchangedDigest(sent, m, stampOf)).toBeUndefined();
    expect(unchangedDigest(sent, list(), stampOf)).toBeUndefined();
  });
});
