// Which accepted folders this device syncs, and where: gives folders without a
// local path a default one, refuses paths this device did not choose (once
// noticed per folder and path), and hands the bindings to the sync engine.
import { ltrRun } from '../../../../shared/lib/bidi';
import type { TimerHandle } from '../../../../shared/lib/clock';
import type { PairedDevice, SharedFolder } from '../../../../shared/session/sessionState';
import { buildDefaultPath } from '../defaultPath';
import { LocalPathChoices, isForbiddenSyncPath } from '../localPaths';
import type { SessionContext } from './sessionContext';
import { errorText, type SessionBinding } from './sessionDeps';

/** Folders refused within this long of each other are told of in one notice. */
export const REFUSED_NOTICE_WAIT_MS = 1_000;
/** Versions kept within this long of each other are told of in one notice per folder. */
export const KEPT_NOTICE_WAIT_MS = 1_500;

/** The trash folder at the top of every synced folder. */
const TRASH_FOLDER = '.nuvok-trash';

/** A path inside a folder, written with the folder's own separator. */
function inFolder(folder: string, relative: string): string {
  const sep = folder.includes('\\') && !folder.includes('/') ? '\\' : '/';
  return folder.replace(/[\\/]+$/, '') + sep + relative.split('/').join(sep);
}

export class FolderBindings {
  /** The local paths this device's user chose or proposed. */
  readonly choices: LocalPathChoices;
  private readonly refusedNoticed = new Set<string>();
  /** Folders newly refused and not told yet: told together, in one notice. */
  private refusedUntold: string[] = [];
  private refusedTimer: TimerHandle | undefined;
  private disposed = false;
  /** Local paths of bound folders the sync engine found missing. */
  private readonly missingPaths = new Set<string>();
  /** Versions kept in a folder's trash and not told yet, by folder: told together. */
  private keptUntold = new Map<string, Array<{ path: string; trashPath: string }>>();
  private keptTimer: TimerHandle | undefined;

  constructor(private readonly ctx: SessionContext) {
    this.choices = new LocalPathChoices(ctx.deps.storage);
  }

  buildDefaultPath(peerId: string, label: string): Promise<string | null> {
    const host = { ...this.ctx.deps.host, headless: this.ctx.headless() };
    return buildDefaultPath(host, peerId, label, (...args) => this.ctx.log.error(...args));
  }

  /** Gives accepted folders without a local path a default one and hands the device's bindings to the engine. */
  async ensureFolderDefaults(device: PairedDevice): Promise<void> {
    const stored = await this.storeDefaultPaths(device);
    const { ctx } = this;
    const current = ctx.store.state.devices.find((d) => d.id === device.id && d.pairingId === device.pairingId);
    // The pairing ended while the defaults were being stored: its folders are not bound again.
    if (!current || current.status !== 'accepted') return;
    const refused: SharedFolder[] = [];
    const folders = current.folders.map((folder) => {
      let f = folder;
      const path = stored.get(folder.id);
      if (path !== undefined && f.myLocal) f = { ...f, myLocal: { ...f.myLocal, localPath: path } };
      const localPath = f.myLocal?.localPath ?? '';
      const refuse = f.status === 'accepted' && localPath !== '' && !ctx.headless() && !this.mayBind(f, localPath);
      if (refuse) refused.push(f);
      if (refuse !== Boolean(f.localPathRefused)) f = { ...f, localPathRefused: refuse };
      return this.markMissing(f);
    });
    if (stored.size > 0 || folders.some((f, i) => f !== current.folders[i])) {
      ctx.store.updateDevice(device.id, (d) => (d.pairingId === current.pairingId ? { ...d, folders } : d));
    }
    for (const folder of refused) this.noticeRefused(folder);
    this.tellRefusedSoon();

    const bindings: SessionBinding[] = folders
      .filter((f) => f.status === 'accepted' && f.myLocal && f.myLocal.localPath && !f.localPathRefused)
      .map((f) => ({
        folderId: f.id,
        localPath: f.myLocal!.localPath,
        mode: f.myLocal!.mode,
        autoDeleteSeconds: f.myLocal!.autoDeleteSeconds,
        trashRetentionDays: f.myLocal!.trashRetentionDays ?? null,
      }));
    if (!ctx.headless() && device.id) ctx.deps.engine.setDeviceFolders(device.id, bindings);
  }

  /** Stores a default path for each accepted folder of ours that has none; answers the paths stored. */
  private async storeDefaultPaths(device: PairedDevice): Promise<Map<number, string>> {
    const { ctx } = this;
    const own = device.myDevice || ctx.ownId();
    const stored = new Map<number, string>();
    for (const folder of device.folders) {
      if (folder.status !== 'accepted' || !folder.myLocal || folder.myLocal.localPath !== '') continue;
      const path = await this.buildDefaultPath(device.id, folder.label);
      if (!path) {
        // In the browser the user picks the folder in the folder screen; the desktop should always have a path.
        if (ctx.deps.host.isDesktop) this.debugToast(`[debug] buildDefaultPath returned null for ${device.id.slice(0, 7)}`);
        continue;
      }
      this.choices.choose(folder.id, path);
      try {
        await ctx.deps.api.updateFolderLocal(folder.id, {
          deviceId: own,
          localPath: path,
          mode: folder.myLocal.mode,
          autoDeleteSeconds: folder.myLocal.autoDeleteSeconds,
          trashRetentionDays: folder.myLocal.trashRetentionDays ?? null,
        });
        stored.set(folder.id, path);
      } catch (error) {
        ctx.log.error('[nuvok] failed to persist default folder path', error);
        this.debugToast(`[debug] persist failed: ${errorText(error)}`);
      }
    }
    return stored;
  }

  private debugToast(text: string): void {
    this.ctx.log.warn(text);
    this.ctx.deps.notices.showToast(text);
  }

  private noticeRefused(folder: SharedFolder): void {
    const key = `${folder.id}\0${folder.myLocal?.localPath}`;
    if (this.refusedNoticed.has(key)) return;
    this.refusedNoticed.add(key);
    this.ctx.log.warn('[nuvok] not binding a folder to a path this device did not choose', folder.id);
    this.refusedUntold.push(folder.label);
  }

  private tellRefusedSoon(): void {
    if (this.refusedUntold.length === 0 || this.refusedTimer !== undefined) return;
    // A restored identity brings every folder of every device at once: one notice says it for all of them.
    this.refusedTimer = this.ctx.deps.clock.setTimeout(() => {
      this.refusedTimer = undefined;
      const names = this.refusedUntold;
      this.refusedUntold = [];
      if (this.disposed || names.length === 0) return;
      if (names.length === 1) this.ctx.toast('toastFolderPathRefused', { name: names[0] });
      else this.ctx.toast('toastFoldersPathRefused', { count: names.length });
    }, REFUSED_NOTICE_WAIT_MS);
  }

  /** The session starts (again): refused folders are told of again. */
  restart(): void {
    this.disposed = false;
  }

  dispose(): void {
    this.disposed = true;
    if (this.refusedTimer !== undefined) this.ctx.deps.clock.clearTimeout(this.refusedTimer);
    this.refusedTimer = undefined;
    if (this.keptTimer !== undefined) this.ctx.deps.clock.clearTimeout(this.keptTimer);
    this.keptTimer = undefined;
    this.keptUntold.clear();
  }

  /** A version of the user's that no other device held was replaced and kept in the folder's trash: the user hears where. */
  onVersionKept(localPath: string, path: string, trashPath: string): void {
    const list = this.keptUntold.get(localPath) ?? [];
    list.push({ path, trashPath });
    this.keptUntold.set(localPath, list);
    if (this.keptTimer !== undefined) return;
    this.keptTimer = this.ctx.deps.clock.setTimeout(() => {
      this.keptTimer = undefined;
      const untold = this.keptUntold;
      this.keptUntold = new Map();
      if (this.disposed) return;
      for (const [folder, kept] of untold) {
        const name = this.labelOf(folder) ?? folder;
        if (kept.length === 1) {
          this.ctx.toast('toastVersionKept', { name, file: ltrRun(kept[0].path), path: ltrRun(inFolder(folder, kept[0].trashPath)) });
        } else {
          this.ctx.toast('toastVersionsKept', { name, count: kept.length, path: ltrRun(inFolder(folder, TRASH_FOLDER)) });
        }
      }
    }, KEPT_NOTICE_WAIT_MS);
  }

  private labelOf(localPath: string): string | undefined {
    for (const d of this.ctx.store.state.devices) {
      const hit = d.folders.find((f) => f.myLocal?.localPath === localPath);
      if (hit) return hit.label;
    }
    return undefined;
  }

  /** A bound folder went missing or is back: its rows say so, and a notice tells the way out. */
  onFolderHealth(localPath: string, ok: boolean): void {
    const { ctx } = this;
    if (ok) this.missingPaths.delete(localPath);
    else this.missingPaths.add(localPath);
    let name = '';
    for (const d of ctx.store.state.devices) {
      const hit = d.folders.find((f) => f.myLocal?.localPath === localPath);
      if (!hit) continue;
      name ||= hit.label;
      ctx.store.updateDevice(d.id, (x) => (x.pairingId === d.pairingId ? { ...x, folders: x.folders.map((f) => this.markMissing(f)) } : x));
    }
    if (!ok) ctx.log.warn('[nuvok] a synced folder is missing', localPath);
    ctx.toast(ok ? 'toastFolderBack' : 'toastFolderMissing', { name: name || localPath, path: ltrRun(localPath) });
  }

  private markMissing(f: SharedFolder): SharedFolder {
    const missing = !!f.myLocal?.localPath && this.missingPaths.has(f.myLocal.localPath);
    return missing === Boolean(f.localMissing) ? f : { ...f, localMissing: missing };
  }

  private mayBind(folder: SharedFolder, path: string): boolean {
    if (isForbiddenSyncPath(path)) return false;
    return this.choices.allows(folder.id, path, folder.amProposer);
  }
}
