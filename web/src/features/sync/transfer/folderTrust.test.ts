import { describe, expect, it } from 'vitest';
import { FolderTrust, TRUST_RECHECK_MS } from './folderTrust';

/** Marker reads the test answers one by one: each read sees the folder as it is when the read begins. */
function fixture() {
  let now = 0;
  let there = true;
  const reads: { began: number; sawThere: boolean; answer(ok?: boolean): void; fail(): void }[] = [];
  const trust = new FolderTrust(
    () =>
      new Promise<boolean>((resolve, reject) => {
        const sawThere = there;
        reads.push({ began: now, sawThere, answer: (ok = sawThere) => resolve(ok), fail: () => reject(new Error('unreadable')) });
      }),
    { now: () => now },
  );
  const settled = async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  return {
    trust,
    reads,
    settled,
    gone: () => void (there = false),
    back: () => void (there = true),
    advance: (ms: number) => void (now += ms),
    /** A promise's answer, or 'pending' while it has none. */
    state: async <T>(p: Promise<T>) => {
      let out: T | 'pending' = 'pending';
      void p.then((v) => (out = v));
      await settled();
      return out;
    },
  };
}

const folder = '/sync/a';

describe('FolderTrust: current checks', () => {
  it('a check asked during a read waits for a read begun after it, and sees a folder gone meanwhile', async () => {
    const f = fixture();
    const first = f.trust.current(folder);
    expect(f.reads).toHaveLength(1);
    // The folder goes while the first read is under way; that read saw it still there.
    f.gone();
    const during = f.trust.current(folder);
    expect(f.reads).toHaveLength(1);
    f.reads[0].answer();
    expect(await first).toBe(true);
    await f.settled();
    expect(await f.state(during)).toBe('pending');
    expect(f.reads).toHaveLength(2);
    f.reads[1].answer();
    expect(await during).toBe(false);
  });

  it('all checks asked during one read share the next read', async () => {
    const f = fixture();
    const first = f.trust.current(folder);
    const during = Array.from({ length: 50 }, () => f.trust.current(folder));
    f.reads[0].answer();
    await first;
    await f.settled();
    expect(f.reads).toHaveLength(2);
    f.reads[1].answer();
    expect(await Promise.all(during)).toEqual(during.map(() => true));
    expect(f.reads).toHaveLength(2);
  });

  it('a check asked between a read and the queued one joins the queued read: one read at a time, so no older answer lands after a newer one', async () => {
    const f = fixture();
    let underWay = 0;
    let most = 0;
    const trust = new FolderTrust(
      () => {
        most = Math.max(most, ++underWay);
        return new Promise<boolean>((resolve) => f.reads.push({ began: 0, sawThere: true, answer: (ok = true) => (underWay--, resolve(ok)), fail: () => {} }));
      },
      { now: () => 0 },
    );
    const first = trust.current(folder);
    // The first read's asker asks again as soon as it has its answer, before the read queued meanwhile begins.
    const again = first.then(() => trust.current(folder));
    const queued = trust.current(folder);
    f.reads[0].answer();
    await Promise.all([first, f.settled()]);
    // The folder went after any earlier read began: the read begun last sees it gone, and ends first.
    const last = f.reads.length - 1;
    for (let i = last; i >= 1; i--) f.reads[i].answer(i !== last);
    await Promise.all([queued, again, f.settled()]);
    expect(await trust.recent(folder)).toBe(false);
    expect(most).toBe(1);
    expect(f.reads).toHaveLength(2);
  });

  it('reads again for each check once none is under way: a folder gone after an answer is seen at once', async () => {
    const f = fixture();
    const first = f.trust.current(folder);
    f.reads[0].answer();
    expect(await first).toBe(true);
    f.gone();
    const after = f.trust.current(folder);
    expect(f.reads).toHaveLength(2);
    f.reads[1].answer();
    expect(await after).toBe(false);
  });

  it('a read that fails says the folder is not there; the next read is taken as it comes', async () => {
    const f = fixture();
    const first = f.trust.current(folder);
    f.reads[0].fail();
    expect(await first).toBe(false);
    const second = f.trust.current(folder);
    f.reads[1].answer();
    expect(await second).toBe(true);
  });

  it('keeps each folder to its own reads', async () => {
    const f = fixture();
    const a = f.trust.current(folder);
    const b = f.trust.current('/sync/b');
    expect(f.reads).toHaveLength(2);
    f.reads[0].answer(true);
    f.reads[1].answer(false);
    expect(await Promise.all([a, b])).toEqual([true, false]);
  });
});

describe('FolderTrust: checks between chunks', () => {
  it('take an answer younger than the recheck time, and read again once it is older', async () => {
    const f = fixture();
    const first = f.trust.current(folder);
    f.reads[0].answer();
    await first;
    f.gone();
    f.advance(TRUST_RECHECK_MS - 1);
    expect(await f.trust.recent(folder)).toBe(true);
    expect(f.reads).toHaveLength(1);
    f.advance(1);
    const later = f.trust.recent(folder);
    expect(f.reads).toHaveLength(2);
    f.reads[1].answer();
    expect(await later).toBe(false);
  });

  it('join a read under way', async () => {
    const f = fixture();
    const running = f.trust.current(folder);
    const between = f.trust.recent(folder);
    expect(f.reads).toHaveLength(1);
    f.reads[0].answer();
    expect(await Promise.all([running, between])).toEqual([true, true]);
  });
});
