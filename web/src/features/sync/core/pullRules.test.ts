import { describe, expect, it } from 'vitest';
import { shouldPull } from './pullRules';
import type { IndexEntry, ManifestEntry } from './types';

const T = (s: number) => new Date(Date.UTC(2025, 0, 1, 0, 0, s)).toISOString();
const R = (over: Partial<ManifestEntry> = {}): ManifestEntry => ({ id: 'f.txt', name: 'f.txt', size: 1, hash: 'R', updatedAt: T(10), deleted: false, ...over });
const L = (over: Partial<ManifestEntry> = {}): ManifestEntry => ({ id: 'f.txt', name: 'f.txt', size: 1, hash: 'L', updatedAt: T(5), deleted: false, ...over });
const I = (over: Partial<IndexEntry> = {}): IndexEntry => ({ name: 'f.txt', size: 1, hash: 'L', updatedAt: T(5), ...over });
const NOW = Date.parse(T(100));

describe('pull rules', () => {
  it.each<[string, ManifestEntry, ManifestEntry | undefined, IndexEntry | undefined, boolean]>([
    ['new file', R(), undefined, undefined, true],
    ['a version the index holds that the local manifest does not list: a scan says first', R(), undefined, I({ hash: 'R' }), false],
    ['marker never pulled', R({ id: 'Nu-Vok (do not delete).txt', name: 'Nu-Vok (do not delete).txt' }), undefined, undefined, false],
    ['partial file never pulled', R({ id: 'x.nuvok-part', name: 'x.nuvok-part' }), undefined, undefined, false],
    ['trash never pulled', R({ id: '.nuvok-trash/x', name: 'x' }), undefined, undefined, false],
    ['escaping path never pulled', R({ id: '../x', name: 'x' }), undefined, undefined, false],
    ['remote later wins', R({ updatedAt: T(10) }), L(), I(), true],
    ['local later stays', R({ updatedAt: T(3) }), L(), I(), false],
    ['equal times keep local', R({ updatedAt: T(5) }), L(), I(), false],
    ['revivedAt counts in effective time', R({ updatedAt: T(3), revivedAt: T(20) }), L(), I(), true],
    ['same content needs nothing', R({ hash: 'L' }), L(), I(), false],
    ['a version the local one came from, dated later, stays behind', R({ updatedAt: T(10), seen: [] }), L({ seen: ['R'] }), I({ seen: ['R'] }), false],
    ['a version that came from the local one wins, dated earlier', R({ updatedAt: T(3), seen: ['L'] }), L(), I(), true],
    ['a peer that tells no history: the later time wins', R({ updatedAt: T(10) }), L({ seen: ['R'] }), I({ seen: ['R'] }), true],
    ['deleted here, same content offered', R({ hash: 'L', updatedAt: T(50) }), L({ deleted: true, deletedAt: T(30) }), I({ deleted: true, deletedAt: T(30) }), false],
    ['deleted here, older version offered', R({ updatedAt: T(20) }), L({ deleted: true, deletedAt: T(30) }), I({ deleted: true, deletedAt: T(30) }), false],
    ['deleted here, newer version offered', R({ updatedAt: T(40) }), L({ deleted: true, deletedAt: T(30) }), I({ deleted: true, deletedAt: T(30) }), true],
    ['deleted here, revived there later', R({ hash: 'L', updatedAt: T(1), revivedAt: T(31) }), L({ deleted: true, deletedAt: T(30) }), I({ deleted: true, deletedAt: T(30) }), true],
    ['auto-deleted, same content', R({ hash: 'L', updatedAt: T(5) }), undefined, I({ autoDeleted: true, deletedAt: T(9) }), false],
    ['auto-deleted, other content later', R({ hash: 'X', updatedAt: T(6) }), undefined, I({ autoDeleted: true, deletedAt: T(9) }), true],
    ['deleted here, a version the deletion never saw, dated before it', R({ hash: 'X', updatedAt: T(20) }), L({ deleted: true, deletedAt: T(30) }), I({ deleted: true, deletedAt: T(30), seen: ['OLD'] }), true],
    ['deleted here, a version the deletion saw, dated before it', R({ hash: 'OLD', updatedAt: T(20) }), L({ deleted: true, deletedAt: T(30) }), I({ deleted: true, deletedAt: T(30), seen: ['OLD'] }), false],
    ['deleted here, a version the deletion saw, dated after it', R({ hash: 'OLD', updatedAt: T(40) }), L({ deleted: true, deletedAt: T(30) }), I({ deleted: true, deletedAt: T(30), seen: ['OLD'] }), true],
    ['deleted here, an edit the deletion saw, dated after it on the editing device\'s clock', R({ hash: 'OLD', updatedAt: T(40), revivedAt: T(41), revivedByEdit: true }), L({ deleted: true, deletedAt: T(30) }), I({ deleted: true, deletedAt: T(30), seen: ['OLD'] }), false],
    // Its device pulled it over a deletion that never saw it (made beside the deleted version): its history then says it came after.
    ['deleted here, an edit the deletion saw, whose history says it came after the deleted version', R({ hash: 'OLD', updatedAt: T(20), revivedAt: T(20), revivedByEdit: true, seen: ['L'] }), L({ deleted: true, deletedAt: T(30) }), I({ deleted: true, deletedAt: T(30), seen: ['OLD'] }), false],
    ['deleted here, a version the deletion saw, dated after it but before the deleted version (the deletion on a clock behind)', R({ hash: 'OLD', updatedAt: T(40) }), L({ deleted: true, deletedAt: T(30) }), I({ deleted: true, deletedAt: T(30), updatedAt: T(45), seen: ['OLD'] }), false],
    ['deleted here (history unknown), an older version whose device held the deleted one before it', R({ updatedAt: T(20), seen: ['L'] }), L({ deleted: true, deletedAt: T(30) }), I({ deleted: true, deletedAt: T(30) }), true],
    ['unparsable remote time over a tombstone', R({ updatedAt: 'garbage' }), undefined, I({ deleted: true, deletedAt: T(30) }), false],
  ])('%s', (_name, r, l, i, pull) => {
    expect(shouldPull(r, l, i, undefined, NOW)).toBe(pull);
  });

  // The peer sends the revival a deletion here removed without saying it was an edit (it has not heard which fields we read).
  it.each([
    ['is told which revival the deletion removed: it stays deleted', true, false],
    ['is not told so: the later time wins, so the two sides cannot each wait for the other', false, true],
  ])('deleted here, the very revival the deletion removed offered again; a peer that %s', (_name, honours, pull) => {
    const r = R({ hash: 'L', updatedAt: T(1), revivedAt: T(31) });
    const i = I({ deleted: true, deletedAt: T(30), deletedRevivedAt: T(31) });
    expect(shouldPull(r, L({ deleted: true, deletedAt: T(30) }), i, undefined, NOW, honours)).toBe(pull);
    // Another revival of that content, later than the deletion, is a file come back either way.
    expect(shouldPull(R({ hash: 'L', updatedAt: T(1), revivedAt: T(32) }), L({ deleted: true, deletedAt: T(30) }), i, undefined, NOW, honours)).toBe(true);
  });

  it('holds a failed version back for 120 s, but not a new one', () => {
    const failed = { hash: 'R', updatedAt: T(10), failedAt: NOW - 119_000 };
    expect(shouldPull(R(), undefined, undefined, failed, NOW)).toBe(false);
    expect(shouldPull(R(), undefined, undefined, failed, NOW + 1_000)).toBe(true);
    expect(shouldPull(R({ hash: 'R2' }), undefined, undefined, failed, NOW)).toBe(true);
  });
});
