// A seeded run of two or three real engines over the in-memory doubles, with
// users working on every device while clocks are skewed, file calls are slow
// and fail, folders go offline or away altogether (removed, unmounted) and come back, programs restart and the channel loses,
// duplicates and reorders messages. At the end the devices must agree, and
// what they agree on must be what the users' own actions allow.
import { FakeClock } from '../../../../shared/testing/fakeClock';
import { FakeRelay, FakeRtcNetwork } from '../../link/testing/fakeRtc';
import { kvPartsKey } from '../../transfer/partialFiles';
import { MARKER_NAME, PART_SUFFIX, STATE_FILE_NAME, TRASH_DIR, isPartFile } from '../internalPaths';
import { sha256Hex, without, type Fault, type FsOp, type MemoryFs } from './memoryFs';
import { seededRandom } from './seededRandom';
import { DEFAULT_SETTINGS, ID_A, ID_B, makeDevice, type Device } from './twoDevices';

export const ID_C = 'CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC';
const PATHS = ['/home/a/Shared', 'C:\\Users\\b\\Shared', '/srv/c/Shared'];
const NAMES = ['a.txt', 'b.txt', 'docs/c.md', 'docs/deep/d.bin', 'e.txt', 'photos/f.jpg', 'photos/g.jpg'];
const FAULTS: Partial<Record<FsOp, Fault[]>> = {
  getFiles: ['reject', 'null'],
  readFileChunk: ['reject', 'null'],
  writeFileChunk: ['reject', 'false'],
  readFileChunkBytes: ['reject', 'null'],
  writeFileChunkBytes: ['reject', 'false'],
  placeFile: ['reject'],
  hashFile: ['reject', 'null'],
  renameFile: ['reject', 'false'],
  deleteFile: ['reject', 'false'],
};
/** How the content of a file left in a mount point ends. */
const STRAY = 'stray in the mount point';
/** Error lines a failing file call is expected to cause (the written rules log them so). */
const FILE_ERROR_LINES = ['failed writing file chunk', 'atomic commit (rename) failed', 'could not put the downloaded file in place', 'failed reading file chunk'];

export interface RunOptions {
  steps?: number;
  /** Fake time the devices get to agree once the trouble stops. */
  settleMs?: number;
  /** Told every user action and every trouble, for replaying a failed seed. */
  trace?: (line: string) => void;
  /** With `trace`: every change of this path's file or index entry on each device, as it happens. */
  watch?: string;
}

export interface RunReport {
  seed: number;
  devices: number;
  faults: string[];
}

interface PathHistory {
  /** Every content users put at the path. */
  written: Set<string>;
  /** Contents a user acted on afterwards (edited over, deleted, moved away). */
  superseded: Set<string>;
  /** Contents a user deleted or moved away. */
  deleted: Set<string>;
  /** Contents put at the path more than once (moved away and back): a deletion and a return may race. */
  rewritten: Set<string>;
}

/** One seeded run; `faults` is empty when every check held. */
export async function runRandomized(seed: number, opts: RunOptions = {}): Promise<RunReport> {
  const rnd = seededRandom(seed);
  const pick = <T,>(xs: readonly T[]): T => xs[Math.floor(rnd() * xs.length)];
  const chance = (p: number) => rnd() < p;
  const clock = new FakeClock();
  const net = new FakeRtcNetwork();
  net.timer = (fn, ms) => void clock.setTimeout(fn, ms);
  const relay = new FakeRelay();
  const world = { clock, net, relay };
  // A third of the runs keep what a folder gets when nobody changes its settings (no trash); the rest keep a trash for ever.
  const defaults = seed % 3 === 0;
  opts.trace?.(`0 folders bound ${defaults ? 'with the default settings' : 'with the trash kept for ever'}`);
  const ids = chance(0.5) ? [ID_A, ID_B] : [ID_A, ID_B, ID_C];
  // Hosts: some without rename (downloads copied into place), some like the
  // desktop (chunk bytes without Base64, and a file checked and put in place in one call).
  const devices: Device[] = ids.map((id, i) => {
    const noRename = chance(0.25);
    const skew = Math.floor((rnd() - 0.5) * 60_000);
    const desktop = !noRename && chance(0.5);
    const host = noRename ? (fs: MemoryFs) => without(fs, 'renameFile') : desktop ? (fs: MemoryFs) => fs.enableByteChunks() : undefined;
    opts.trace?.(`0 ${id[0]} host ${noRename ? 'without rename' : desktop ? 'like the desktop' : 'with rename'}, clock ${skew} ms off`);
    return makeDevice(world, id, ids.filter((o) => o !== id), PATHS[i], rnd, host, skew);
  });
  const faults: string[] = [];
  const fail = (text: string) => {
    if (faults.length < 20) faults.push(text);
  };
  const history = new Map<string, PathHistory>();
  /** Files left in the mount point of a folder that is away, by content, with the device whose mount point holds it. */
  const strays = new Map<string, Device>();
  const at = (path: string) => {
    let h = history.get(path);
    if (!h) history.set(path, (h = { written: new Set(), superseded: new Set(), deleted: new Set(), rewritten: new Set() }));
    return h;
  };
  const faulty = new Set<Device>();
  const unreadable = new Set<Device>();
  const faultsSeen = new Set<Device>();
  /** Devices whose folder is away (removed, moved elsewhere, its drive unmounted), with what it held. */
  const away = new Map<Device, ReturnType<MemoryFs['vanish']>>();
  let writes = 0;

  for (const d of devices) {
    d.fs.sleep = (ms) => new Promise((r) => clock.setTimeout(r, ms));
    d.fs.latency = () => (chance(0.3) ? Math.floor(rnd() * 40) : 0);
    d.fs.fault = (op) => {
      if (unreadable.has(d) && op === 'getFiles') return 'reject';
      if (!faulty.has(d) || rnd() > 0.04) return undefined;
      const f = FAULTS[op];
      if (!f) return undefined;
      faultsSeen.add(d);
      return pick(f);
    };
  }

  // ---- what users do ----
  /** A content as traces show it: its writer's tag, size and hash prefix. */
  const label = (text: string | undefined) => (text === undefined ? 'nothing' : `${text.split(':').slice(0, 4).join(':')} (${text.length}) #${sha256Hex(text).slice(0, 6)}`);
  const userWrite = (d: Device, path: string, text: string, mtime?: number) => {
    opts.trace?.(`${clock.now() - start} ${d.id[0]} write ${path} = ${label(text)} over ${label(d.fs.text(d.path, path))}`);
    const h = at(path);
    const before = d.fs.text(d.path, path);
    if (before !== undefined) h.superseded.add(before);
    if (h.written.has(text)) h.rewritten.add(text);
    h.written.add(text);
    d.fs.put(d.path, path, text, mtime);
  };
  const userDelete = (d: Device, path: string) => {
    opts.trace?.(`${clock.now() - start} ${d.id[0]} delete ${path} (${label(d.fs.text(d.path, path))})`);
    const before = d.fs.text(d.path, path);
    if (before !== undefined) {
      at(path).superseded.add(before);
      at(path).deleted.add(before);
    }
    d.fs.remove(d.path, path);
  };
  const newText = (d: Device, path: string, size: number) => {
    const body = `${seed}:${d.id[0]}:${path}:${writes++}:`;
    return body + 'x'.repeat(Math.max(0, size - body.length));
  };
  const files = (d: Device) => Object.keys(d.fs.userFiles(d.path));

  const trace = (d: Device, what: string) => opts.trace?.(`${clock.now() - start} ${d.id[0]} ${what}`);
  const start = clock.now();
  const step = () => {
    const d = pick(devices);
    const r = rnd();
    const existing = files(d);
    // No user works in a folder that is not there.
    if (away.has(d) && r < 0.62) return;
    if (r < 0.3) {
      const path = pick(NAMES);
      userWrite(d, path, newText(d, path, pick([0, 5, 40, 70_000, 140_000])), d.fs.now() + Math.floor((rnd() - 0.5) * 20_000));
    } else if (r < 0.38 && existing.length > 0) {
      // Same size, same time: only the content tells.
      const path = pick(existing);
      const old = d.fs.text(d.path, path)!;
      const mtime = d.fs.folders.get(d.path)!.get(path)!.mtime;
      const fresh = newText(d, path, old.length);
      if (fresh.length === old.length) userWrite(d, path, fresh, mtime);
    } else if (r < 0.5 && existing.length > 0) {
      userDelete(d, pick(existing));
    } else if (r < 0.58 && existing.length > 0) {
      const from = pick(existing);
      const to = pick(NAMES);
      if (from !== to) {
        const text = d.fs.text(d.path, from)!;
        userDelete(d, from);
        userWrite(d, to, text);
      }
    } else if (r < 0.62) {
      // A folder renamed: everything below it moves.
      const [dir, to] = chance(0.5) ? ['docs/', 'notes/'] : ['photos/', 'pictures/'];
      for (const from of existing.filter((p) => p.startsWith(dir))) {
        const text = d.fs.text(d.path, from)!;
        userDelete(d, from);
        userWrite(d, to + from.slice(dir.length), text);
      }
    } else if (r < 0.68) {
      trace(d, 'links drop');
      net.dropAll();
    } else if (r < 0.74) {
      if (faulty.has(d)) faulty.delete(d);
      else faulty.add(d);
      trace(d, `faults ${faulty.has(d)}`);
    } else if (r < 0.77) {
      if (d.fs.offline.has(d.path)) d.fs.offline.delete(d.path);
      else {
        d.fs.offline.add(d.path);
        // Writes into a folder that is away fail like any failing file call, and are logged so.
        faultsSeen.add(d);
      }
      trace(d, `offline ${d.fs.offline.has(d.path)}`);
    } else if (r < 0.8) {
      if (unreadable.has(d)) unreadable.delete(d);
      else unreadable.add(d);
      trace(d, `unreadable ${unreadable.has(d)}`);
    } else if (r < 0.84) {
      // Losing web storage while the folder's own copy of the index cannot be
      // written, or is behind because failing file calls or an offline folder
      // kept it from being written, loses both copies: the device then
      // rightly knows nothing. Nor can a device whose folder cannot be listed
      // learn again what its state file is behind on (it is written a few
      // seconds after a change) before its user acts on those files.
      const loseStorage = chance(0.3) && !faulty.has(d) && !away.has(d) && (stateFileCurrent(d) || (!faultsSeen.has(d) && !unreadable.has(d)));
      trace(d, `restart${loseStorage ? ' losing storage' : ''}`);
      d.restart({ loseStorage });
    } else if (r < 0.88) {
      trace(d, `channel ${net.route ? 'clean' : 'lossy'}`);
      net.route = net.route ? null : () => (chance(0.05) ? [] : chance(0.05) ? [0, Math.floor(rnd() * 50)] : chance(0.1) ? [Math.floor(rnd() * 200)] : [0]);
    } else if (r < 0.91) {
      // The folder vanishes while the program runs (removed or moved away, or
      // its drive unmounted leaving an empty mount point) and comes back later.
      const held = away.get(d);
      if (held) {
        away.delete(d);
        d.fs.reappear(d.path, held);
        trace(d, 'folder back');
      } else {
        const leave = chance(0.5) ? 'nothing' : 'empty folder';
        away.set(d, d.fs.vanish(d.path, leave));
        // Writes into a folder that is away fail like any failing file call, and are logged so.
        faultsSeen.add(d);
        trace(d, `folder away, ${leave} left at its path`);
        // The mount point may hold a file of its own (a note of the disk's check, a save made there meanwhile).
        if (leave === 'empty folder' && chance(0.3)) {
          const path = chance(0.5) ? 'lost+found.txt' : pick(NAMES);
          const text = `${seed}:${d.id[0]}:${path}:${writes++}:${STRAY}`;
          // A device that lost its web storage and has not read its folder's state file since knows
          // nothing of the folder: to it the mount point is a new folder, and what it holds is synced.
          if (d.engine.store.isHydrated(d.path) || d.engine.store.knowsFiles(d.path)) strays.set(text, d);
          at(path).written.add(text);
          trace(d, `stray ${path} = ${label(text)} in the mount point`);
          d.fs.put(d.path, path, text);
        }
      }
    }
  };

  const stateFileCurrent = (d: Device) => {
    try {
      const file = JSON.parse(d.fs.text(d.path, STATE_FILE_NAME) ?? 'null');
      return JSON.stringify(file?.entries) === JSON.stringify(Object.fromEntries(d.engine.store.load(d.path)));
    } catch {
      return false;
    }
  };

  // ---- checks ----
  const checkContents = (when: string) => {
    for (const d of devices) {
      for (const [path, text] of Object.entries(d.fs.userFiles(d.path))) {
        if (!at(path).written.has(text)) fail(`${when}: ${d.id[0]} holds ${path} with content no user wrote there: ${text.slice(0, 40)}`);
        // What a mount point holds while its folder is away is no file of the folder: it reaches no other device, nor the folder once it is back.
        const stray = strays.get(text);
        if (stray && (stray !== d || !away.has(d))) fail(`${when}: ${d.id[0]} holds ${path}, a file left in the mount point of ${stray.id[0]}'s folder while it was away`);
      }
    }
  };
  const trashTexts = () => {
    const out = new Set<string>();
    for (const d of devices) for (const p of d.fs.paths(d.path)) if (p.startsWith(TRASH_DIR + '/')) out.add(d.fs.text(d.path, p)!);
    return out;
  };

  if (opts.trace && opts.watch) {
    const path = opts.watch;
    const last = new Map<Device, string>();
    clock.setInterval(() => {
      for (const d of devices) {
        const e = d.engine.store.load(d.path).get(path);
        const now = `${label(d.fs.text(d.path, path))} index ${JSON.stringify(e && { ...e, hash: e.hash.slice(0, 6), seen: e.seen?.map((h) => h.slice(0, 6)) })}`;
        if (last.get(d) !== now) trace(d, `watch ${path}: ${now}`);
        last.set(d, now);
      }
    }, 10);
  }

  try {
    for (const name of NAMES.slice(0, 3)) userWrite(devices[0], name, newText(devices[0], name, pick([5, 70_000])));
    for (const d of devices) d.bind('send_receive', defaults ? DEFAULT_SETTINGS : {});
    for (const d of devices) for (const o of ids) if (o !== d.id) d.engine.connectPeer(o);
    await clock.advance(3_000);
    const steps = opts.steps ?? 50;
    for (let i = 0; i < steps; i++) {
      step();
      await clock.advance(1 + Math.floor(rnd() * 4_000));
      checkContents(`step ${i}`);
    }

    // The trouble stops: the devices must now agree.
    faulty.clear();
    unreadable.clear();
    net.route = null;
    for (const d of devices) d.fs.offline.clear();
    for (const [d, held] of away) d.fs.reappear(d.path, held);
    away.clear();
    const same = () => {
      const first = JSON.stringify(devices[0].fs.userFiles(devices[0].path));
      return devices.every((d) => JSON.stringify(d.fs.userFiles(d.path)) === first && d.engine.transfers.active.size === 0);
    };
    let agreed = false;
    for (let t = 0; t < (opts.settleMs ?? 600_000) && !agreed; t += 1_000) {
      await clock.advance(1_000);
      if (same()) {
        await clock.advance(2_000);
        agreed = same();
      }
    }
    checkContents('end');
    if (!agreed) {
      const views = devices.map((d) => d.fs.userFiles(d.path));
      const paths = [...new Set(views.flatMap((v) => Object.keys(v)))].sort();
      const differ = paths.filter((p) => views.some((v) => v[p] !== views[0][p]));
      const active = devices.map((d) => `${d.id[0]}:[${[...d.engine.transfers.active].map((k) => k.slice(0, 1) + k.slice(52)).join(',')}]`);
      // Two versions neither of which came from the other, dated to the same
      // millisecond: the written rule keeps each device's own (the fake clock
      // makes such ties far likelier than real clocks do).
      const effective = (e: { updatedAt: string; revivedAt?: string }) => Math.max(Date.parse(e.updatedAt) || 0, Date.parse(e.revivedAt ?? '') || 0);
      const tie = (p: string) => {
        const held = devices.map((d) => d.engine.store.load(d.path).get(p));
        if (views.some((v) => v[p] === undefined) || held.some((e) => !e || e.deleted === true)) return false;
        const versions = [...new Map(held.map((e) => [e!.hash, e!])).values()];
        return versions.every((e) => effective(e) === effective(versions[0]) && !versions.some((o) => o !== e && e.seen?.includes(o.hash)));
      };
      if (differ.every(tie)) opts.trace?.(`end: ${JSON.stringify(differ)} held in versions dated to the same millisecond, each kept where it is`);
      else fail(`devices do not agree on ${JSON.stringify(differ)}; running downloads ${active.join(' ')}`);
      for (const p of differ) {
        for (const d of devices) {
          const e = d.engine.store.load(d.path).get(p);
          opts.trace?.(`end ${d.id[0]} ${p}: ${d.fs.text(d.path, p)?.slice(0, 24)} index ${JSON.stringify(e && { ...e, hash: e.hash.slice(0, 6), seen: e.seen?.map((h) => h.slice(0, 6)) })}`);
        }
      }
    }

    for (const d of devices) {
      for (const p of d.fs.paths(d.path)) {
        if (p.startsWith(TRASH_DIR + '/') || p === MARKER_NAME || p.startsWith(STATE_FILE_NAME)) continue;
        // One a restart left behind is on record, to be removed once a day old.
        if (isPartFile(p) && !(d.kv.get(kvPartsKey(d.path)) ?? '').includes(JSON.stringify(p.slice(0, -PART_SUFFIX.length)))) {
          fail(`${d.id[0]} keeps a partial file ${p} after everything settled`);
          opts.trace?.(`record ${d.kv.get(kvPartsKey(d.path))}`);
          for (const c of d.fs.calls.filter((c) => JSON.stringify(c.args).includes(p)).slice(-8)) opts.trace?.(`call ${c.op} ${JSON.stringify(c.args).slice(0, 160)}`);
        }
      }
      for (const l of d.logger.lines) {
        if (l.level !== 'error') continue;
        if (faultsSeen.has(d) && FILE_ERROR_LINES.some((s) => l.text.includes(s))) continue;
        fail(`${d.id[0]} logged an error: ${l.text.slice(0, 120)}`);
      }
    }

    if (agreed) {
      const final = devices[0].fs.userFiles(devices[0].path);
      const trash = trashTexts();
      for (const [path, h] of history) {
        const now = final[path];
        if (now !== undefined && h.deleted.has(now) && !h.rewritten.has(now)) fail(`${path}: holds a version a user had deleted: ${now.slice(0, 40)}`);
        for (const text of h.written) {
          // A file of a mount point stays there, hidden under the folder once it is back.
          if (h.superseded.has(text) || text === now || text.length === 0 || text.endsWith(STRAY)) continue;
          // A version no user acted on is gone: only another version winning by time may do that, and a copy stays in a
          // trash whatever the folder's trash setting (sync destroys no version that only one device held).
          if (trash.has(text)) continue;
          if (now === undefined) fail(`${path}: an edit is gone, with no copy in any trash: ${text.slice(0, 40)}`);
          else fail(`${path}: a version lost to another is not in any trash: ${text.slice(0, 40)}`);
          for (const d of devices) {
            const e = d.engine.store.load(d.path).get(path);
            opts.trace?.(`end ${d.id[0]} ${path}: ${d.fs.text(d.path, path)?.slice(0, 24)} index ${JSON.stringify(e && { ...e, hash: e.hash.slice(0, 6), seen: e.seen?.map((h) => h.slice(0, 6)) })}`);
          }
        }
      }
    }
  } catch (err) {
    fail(`run threw: ${err instanceof Error ? err.stack ?? err.message : String(err)}`);
  } finally {
    if (opts.trace) for (const d of devices) for (const l of d.logger.lines) if (l.level !== 'debug') opts.trace(`log ${d.id[0]} ${l.level} ${l.text.slice(0, 160)}`);
    for (const d of devices) d.engine.dispose();
  }
  return { seed, devices: devices.length, faults };
}
