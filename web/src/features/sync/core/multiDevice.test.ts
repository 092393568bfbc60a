import { describe, expect, it } from 'vitest';
import { FakeClock } from '../../../shared/testing/fakeClock';
import { FakeRelay, FakeRtcNetwork } from '../link/testing/fakeRtc';
import { ID_C } from './testing/randomizedSync';
import { without, type MemoryFs } from './testing/memoryFs';
import { ID_A, ID_B, makeDevice, type Device } from './testing/twoDevices';
import type { SyncFs } from './syncFs';
import { CAP_DELETION_REVIVAL, CAP_DELETION_SEEN } from '../link/messages';

/** Two devices linked to each other only. */
const linkPair = (x: Device, y: Device) => {
  x.engine.connectPeer(y.id);
  y.engine.connectPeer(x.id);
};

/** A tamper of the wire that strips from the hellos of device `id` the fields it reads (as a hello of an older version would). */
const helloWithoutReadFields = (id: string) => (data: string | ArrayBuffer) => {
  if (typeof data !== 'string' || !data.startsWith('{"type":"hello"')) return data;
  const hello = JSON.parse(data);
  return hello.deviceId === id ? JSON.stringify({ ...hello, caps: hello.caps.filter((x: string) => x !== CAP_DELETION_SEEN && x !== CAP_DELETION_REVIVAL) }) : data;
};

/** Devices that each share the folder with all the others; `skews` per device in ms, `hosts` what each host's file service offers. */
function mesh(skews: number[], hosts: Array<((fs: MemoryFs) => SyncFs) | undefined> = []) {
  const clock = new FakeClock();
  const net = new FakeRtcNetwork();
  const relay = new FakeRelay();
  const ids = [ID_A, ID_B, ID_C].slice(0, skews.length);
  const paths = ['/home/a/Shared', 'C:\\Users\\b\\Shared', '/srv/c/Shared'];
  const devices = ids.map((id, i) => makeDevice({ clock, net, relay }, id, ids.filter((o) => o !== id), paths[i], Math.random, hosts[i], skews[i]));
  const connect = (d: Device) => ids.forEach((o) => o !== d.id && d.engine.connectPeer(o));
  const apart = (d: Device) => {
    for (const o of devices) {
      if (o === d) continue;
      o.engine.disconnectPeer(d.id);
      d.engine.disconnectPeer(o.id);
    }
  };
  const same = () => devices.every((d) => JSON.stringify(d.fs.userFiles(d.path)) === JSON.stringify(devices[0].fs.userFiles(devices[0].path)) && d.engine.transfers.active.size === 0);
  const settle = async () => {
    for (let t = 0; t < 120_000; t += 500) {
      await clock.advance(500);
      if (same()) {
        await clock.advance(2_000);
        if (same()) return true;
      }
    }
    return false;
  };
  const start = async () => {
    for (const d of devices) d.bind();
    for (const d of devices) connect(d);
    return settle();
  };
  return { clock, net, devices, connect, apart, settle, start };
}

const trashTexts = (d: Device) => d.fs.paths(d.path).filter((p) => p.startsWith('.nuvok-trash/')).map((p) => d.fs.text(d.path, p));
const errors = (d: Device) => d.logger.lines.filter((l) => l.level === 'error');

describe('three devices and skewed clocks', () => {
  it('writes a file offered by two peers at once one download at a time', async () => {
    const w = mesh([0, 0, 0]);
    const [a, b, c] = w.devices;
    const big = 'same new content '.repeat(20_000);
    b.fs.put(b.path, 'shared.bin', big, w.clock.now() - 60_000);
    c.fs.put(c.path, 'shared.bin', big, w.clock.now() - 60_000);
    expect(await w.start()).toBe(true);
    expect(a.fs.text(a.path, 'shared.bin')).toBe(big);
    expect(errors(a)).toEqual([]);
    expect(a.logger.has('hash mismatch')).toBe(false);
  });

  it('a deletion of an edit the deleting device had seen is not undone by the editing device\'s fast clock', async () => {
    // B's clock runs two minutes ahead: its edit is dated after A's later deletion.
    const w = mesh([0, 120_000]);
    const [a, b] = w.devices;
    a.fs.put(a.path, 'plan.txt', 'v1', w.clock.now() - 600_000);
    expect(await w.start()).toBe(true);
    await w.clock.advance(5_000);
    b.fs.put(b.path, 'plan.txt', 'v2 by B', w.clock.now() - 600_000);
    expect(await w.settle()).toBe(true);
    expect(a.fs.text(a.path, 'plan.txt')).toBe('v2 by B');
    await w.clock.advance(5_000);
    a.fs.remove(a.path, 'plan.txt');
    expect(await w.settle()).toBe(true);
    await w.clock.advance(120_000);
    expect(a.fs.has(a.path, 'plan.txt')).toBe(false);
    expect(b.fs.has(b.path, 'plan.txt')).toBe(false);
    expect(trashTexts(b)).toEqual(['v2 by B']);
  });

  it('a copy into place cut short and then finished by another peer does not let the first peer\'s next version replace a local edit unchecked', async () => {
    // B's host has no rename: downloads are copied into place.
    const w = mesh([0, 0, 0], [undefined, (fs) => without(fs, 'renameFile'), undefined]);
    const [a, b, c] = w.devices;
    a.fs.put(a.path, 'doc.txt', 'v1', w.clock.now() - 600_000);
    c.fs.put(c.path, 'doc.txt', 'v1', w.clock.now() - 600_000);
    for (const d of w.devices) d.bind();
    // The copy of A's version into place fails half-way; C's then finishes the file.
    let failed = false;
    b.fs.fault = (op, _f, rel) => (op === 'writeFileChunk' && rel === 'doc.txt' && !failed ? ((failed = true), 'false') : undefined);
    a.engine.connectPeer(b.id);
    b.engine.connectPeer(a.id);
    await w.clock.runUntil(() => failed, 10_000, 10);
    for (const [x, y] of [[b, c], [a, c]]) {
      x.engine.connectPeer(y.id);
      y.engine.connectPeer(x.id);
    }
    expect(await w.settle()).toBe(true);
    // B's user edits while B is away; A's later edit then reaches B.
    w.apart(b);
    await w.clock.advance(5_000);
    b.fs.put(b.path, 'doc.txt', 'B offline edit');
    await w.clock.advance(5_000);
    a.fs.put(a.path, 'doc.txt', 'A later edit');
    await w.clock.advance(5_000);
    w.connect(b);
    for (const o of [a, c]) o.engine.connectPeer(b.id);
    expect(await w.settle()).toBe(true);
    expect(b.fs.text(b.path, 'doc.txt')).toBe('A later edit');
    expect(trashTexts(b)).toContain('B offline edit');
  });

  it('a version a user deleted does not come back when a concurrent edit beat the deletion on one device and lost to that version by time on another', async () => {
    const w = mesh([0, 0, 0]);
    const [a, b, c] = w.devices;
    a.fs.put(a.path, 'doc.txt', 'v1', w.clock.now() - 600_000);
    expect(await w.start()).toBe(true);
    // A is away: B's edit, dated later than A's coming one, reaches C, and C's user deletes it.
    w.apart(a);
    b.fs.put(b.path, 'doc.txt', 'v2 by B', w.clock.now() + 60_000);
    await w.clock.advance(10_000);
    expect(c.fs.text(c.path, 'doc.txt')).toBe('v2 by B');
    w.apart(b);
    c.fs.remove(c.path, 'doc.txt');
    await w.clock.advance(10_000);
    // A's edit, which the deletion never saw, wins over it on C...
    a.fs.put(a.path, 'doc.txt', 'v3 by A');
    await w.clock.advance(5_000);
    a.engine.connectPeer(c.id);
    c.engine.connectPeer(a.id);
    await w.clock.advance(10_000);
    expect(c.fs.text(c.path, 'doc.txt')).toBe('v3 by A');
    // ...while B's version, later by time, wins over it on A.
    w.connect(b);
    for (const o of [a, c]) o.engine.connectPeer(b.id);
    expect(await w.settle()).toBe(true);
    for (const d of w.devices) expect(d.fs.text(d.path, 'doc.txt')).toBe('v3 by A');
  });

  it('a deleted edit does not come back from a peer that never heard which fields the deleting device reads, whatever the clocks say', async () => {
    // A's clock runs 30 s ahead, B's 30 s behind: B's deletion is dated before A's edit.
    const w = mesh([30_000, -30_000, 0]);
    const [a, b, c] = w.devices;
    // B's hello loses what B reads, so the others tell it no version's history (nor that a revival was an edit).
    w.net.tamper = helloWithoutReadFields(b.id);
    a.fs.put(a.path, 'doc.txt', 'v1', w.clock.now() - 600_000);
    expect(await w.start()).toBe(true);
    a.fs.put(a.path, 'doc.txt', 'v2 by A');
    expect(await w.settle()).toBe(true);
    // C is away while B's user deletes the edit; C then comes back to B first.
    w.apart(c);
    b.fs.remove(b.path, 'doc.txt');
    await w.clock.advance(10_000);
    expect(a.fs.has(a.path, 'doc.txt')).toBe(false);
    c.engine.connectPeer(b.id);
    b.engine.connectPeer(c.id);
    await w.clock.advance(10_000);
    w.connect(c);
    a.engine.connectPeer(c.id);
    expect(await w.settle()).toBe(true);
    for (const d of w.devices) expect(d.fs.has(d.path, 'doc.txt')).toBe(false);
  });

  it('an edit a deletion of a later version had seen does not come back from a device that missed both, whatever the clocks say', async () => {
    // A's clock runs 30 s ahead, B's 30 s behind: B's deletion is dated before A's edits.
    const w = mesh([30_000, -30_000, 0]);
    const [a, b, c] = w.devices;
    a.fs.put(a.path, 'doc.txt', 'v1', w.clock.now() - 600_000);
    expect(await w.start()).toBe(true);
    a.fs.put(a.path, 'doc.txt', 'v2 by A');
    expect(await w.settle()).toBe(true);
    // C is away, and cannot list its folder (so it applies no deletion), while A edits again and B's user deletes that edit.
    w.apart(c);
    c.fs.fault = (op) => (op === 'getFiles' ? 'reject' : undefined);
    a.fs.put(a.path, 'doc.txt', 'v3 by A');
    await w.clock.advance(5_000);
    expect(b.fs.text(b.path, 'doc.txt')).toBe('v3 by A');
    b.fs.remove(b.path, 'doc.txt');
    await w.clock.advance(5_000);
    expect(a.fs.has(a.path, 'doc.txt')).toBe(false);
    // C comes back to B first, still holding v2, dated after B's deletion.
    c.engine.connectPeer(b.id);
    b.engine.connectPeer(c.id);
    await w.clock.advance(10_000);
    expect(b.fs.has(b.path, 'doc.txt')).toBe(false);
    c.fs.fault = () => undefined;
    w.connect(c);
    a.engine.connectPeer(c.id);
    expect(await w.settle()).toBe(true);
    for (const d of w.devices) expect(d.fs.has(d.path, 'doc.txt')).toBe(false);
  });

  it('a deletion heard while a download of a version it covers is under way is not taken for one that version came after', async () => {
    const w = mesh([0, 0, 0]);
    const [a, b, c] = w.devices;
    for (const d of w.devices) d.bind();
    // B gets C's v1, then is away while C's user deletes it, writes v2 there and deletes that too.
    const v1 = 'v1 by C '.repeat(40_000);
    c.fs.put(c.path, 'doc.txt', v1, w.clock.now() - 600_000);
    linkPair(b, c);
    await w.clock.runUntil(() => b.fs.text(b.path, 'doc.txt') === v1, 30_000, 10);
    w.apart(b);
    c.fs.remove(c.path, 'doc.txt');
    await w.clock.advance(5_000);
    c.fs.put(c.path, 'doc.txt', 'v2 by C');
    await w.clock.advance(5_000);
    c.fs.remove(c.path, 'doc.txt');
    await w.clock.advance(5_000);
    // A knows nothing of the file. It downloads v1 from B, slowly, and hears C's deletion of v2 (which saw v1) meanwhile.
    a.fs.sleep = (ms) => new Promise((r) => void w.clock.setTimeout(r, ms));
    a.fs.latency = (op) => (op === 'writeFileChunk' ? 300 : 0);
    linkPair(a, b);
    await w.clock.runUntil(() => a.fs.has(a.path, 'doc.txt.nuvok-part'), 10_000, 10);
    linkPair(a, c);
    await w.clock.advance(2_000);
    a.fs.latency = () => 0;
    linkPair(b, c);
    expect(await w.settle()).toBe(true);
    for (const d of w.devices) expect(d.fs.has(d.path, 'doc.txt')).toBe(false);
  }, 30_000);

  it('a version a deletion had seen does not come back from a device that missed the deletion because its date, on a clock ahead, is later', async () => {
    // A's clock runs 40 s ahead: its versions are dated after B's later deletion.
    const w = mesh([40_000, 0, 0]);
    const [a, b, c] = w.devices;
    a.fs.put(a.path, 'doc.txt', 'v1 by A');
    expect(await w.start()).toBe(true);
    // C is away while A's user edits the file and B's user deletes the edit.
    w.apart(c);
    a.fs.put(a.path, 'doc.txt', 'v2 by A');
    await w.clock.advance(5_000);
    expect(b.fs.text(b.path, 'doc.txt')).toBe('v2 by A');
    b.fs.remove(b.path, 'doc.txt');
    await w.clock.advance(5_000);
    expect(a.fs.has(a.path, 'doc.txt')).toBe(false);
    // C comes back to B first, still holding v1, and cannot list its folder (so it applies no deletion yet).
    c.fs.fault = (op) => (op === 'getFiles' ? 'reject' : undefined);
    await c.engine.notifyFolderChanged(c.path);
    c.engine.connectPeer(b.id);
    b.engine.connectPeer(c.id);
    await w.clock.advance(10_000);
    c.fs.fault = () => undefined;
    w.connect(c);
    a.engine.connectPeer(c.id);
    expect(await w.settle()).toBe(true);
    for (const d of w.devices) expect(d.fs.has(d.path, 'doc.txt')).toBe(false);
  }, 30_000);

  it('a stale copy of a version that came before the one a device deleted does not come back, though that device never held it', async () => {
    const w = mesh([0, 0, 0]);
    const [a, b, c] = w.devices;
    for (const d of w.devices) d.bind();
    a.fs.put(a.path, 'f.jpg', 'v1 by A', w.clock.now() - 600_000);
    linkPair(a, b);
    await w.clock.runUntil(() => b.fs.text(b.path, 'f.jpg') === 'v1 by A', 30_000, 10);
    // B is away, keeping v1, while A's user deletes it.
    w.apart(b);
    a.fs.remove(a.path, 'f.jpg');
    await w.clock.advance(5_000);
    // C, which never held v1, makes v2 there; A takes it over its deletion, and tells C that v1 came before it.
    c.fs.put(c.path, 'f.jpg', 'v2 by C');
    linkPair(a, c);
    await w.clock.advance(70_000);
    expect(a.fs.text(a.path, 'f.jpg')).toBe('v2 by C');
    // A is away while C's user deletes v2; B then comes back to C with its copy of v1.
    w.apart(a);
    c.fs.remove(c.path, 'f.jpg');
    await w.clock.advance(5_000);
    linkPair(b, c);
    await w.clock.advance(10_000);
    expect(c.fs.has(c.path, 'f.jpg')).toBe(false);
    w.connect(a);
    linkPair(a, b);
    expect(await w.settle()).toBe(true);
    for (const d of w.devices) expect(d.fs.has(d.path, 'f.jpg')).toBe(false);
  }, 30_000);

  it('an edit that won over a deletion is not replaced by the deleted version on another device that holds the edit too', async () => {
    // B's clock runs a minute behind: its edit is dated before the version C deletes, though made after it.
    const w = mesh([0, -60_000, 0]);
    const [a, b, c] = w.devices;
    // C's hello, as B hears it, names no fields: B tells C no version's history (as when that hello is lost).
    w.net.tamper = helloWithoutReadFields(c.id);
    a.fs.put(a.path, 'g.jpg', 'v0', w.clock.now() - 600_000);
    expect(await w.start()).toBe(true);
    // B is away while A's user edits the file and, A away too, C's user deletes that edit.
    w.apart(b);
    a.fs.put(a.path, 'g.jpg', 'v1 by A');
    await w.clock.advance(5_000);
    expect(c.fs.text(c.path, 'g.jpg')).toBe('v1 by A');
    w.apart(a);
    c.fs.remove(c.path, 'g.jpg');
    await w.clock.advance(5_000);
    // B's user edits the v0 it holds; the edit wins over C's deletion, which never saw it.
    b.fs.put(b.path, 'g.jpg', 'v2 by B');
    linkPair(b, c);
    await w.clock.advance(70_000);
    expect(c.fs.text(c.path, 'g.jpg')).toBe('v2 by B');
    // A comes back to B with v1, later by the clocks.
    linkPair(a, b);
    await w.clock.advance(10_000);
    expect(b.fs.text(b.path, 'g.jpg')).toBe('v2 by B');
    linkPair(a, c);
    expect(await w.settle()).toBe(true);
    for (const d of w.devices) expect(d.fs.text(d.path, 'g.jpg')).toBe('v2 by B');
  }, 30_000);

  it('a version two devices held that loses to a concurrent later edit keeps a copy in a trash', async () => {
    const w = mesh([0, 0, 0]);
    const [a, b, c] = w.devices;
    a.fs.put(a.path, 'doc.txt', 'v1', w.clock.now() - 600_000);
    expect(await w.start()).toBe(true);
    w.apart(b);
    await w.clock.advance(5_000);
    a.fs.put(a.path, 'doc.txt', 'v2 by A');
    expect(await w.settle()).toBe(false); // B is away
    expect(c.fs.text(c.path, 'doc.txt')).toBe('v2 by A');
    await w.clock.advance(5_000);
    b.fs.put(b.path, 'doc.txt', 'v3 by B, later');
    w.connect(b);
    for (const d of [a, c]) d.engine.connectPeer(b.id);
    expect(await w.settle()).toBe(true);
    expect(a.fs.text(a.path, 'doc.txt')).toBe('v3 by B, later');
    expect([...trashTexts(a), ...trashTexts(c)]).toContain('v2 by A');
  });
});
