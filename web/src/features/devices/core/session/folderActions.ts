// The folder actions of the screens: propose, accept, decline or remove a shared
// folder, save its settings, choose its location again. A path the user gives
// is remembered as chosen here, so the folder may be bound to it.
import type { FolderSettings, PairedDevice, SharedFolder } from '../../../../shared/session/sessionState';
import type { LocalPathChoices } from '../localPaths';
import type { SessionContext } from './sessionContext';
import { errorText } from './sessionDeps';

export class FolderActions {
  constructor(
    private readonly ctx: SessionContext,
    private readonly choices: LocalPathChoices,
  ) {}

  /** Failures reject for the dialog to show. */
  async propose(deviceId: string, label: string, localPath: string): Promise<void> {
    const device = this.ctx.store.device(deviceId);
    if (!device) return;
    if (localPath) this.choices.propose(localPath);
    await this.ctx.deps.api.proposeFolder(device.pairingId, { proposerDevice: this.ownDevice(device), label, localPath });
    void this.ctx.loadPairings();
    await this.afterHeadlessChange(deviceId);
    this.ctx.toast('toastFolderProposed');
  }

  /** Failures reject for the form to show. */
  async accept(deviceId: string, folderId: number, localPath: string): Promise<void> {
    const found = this.find(deviceId, folderId);
    if (!found) return;
    if (localPath) this.choices.choose(folderId, localPath);
    await this.ctx.deps.api.acceptFolder(folderId, { deviceId: this.ownDevice(found.device), localPath });
    void this.ctx.loadPairings();
    await this.afterHeadlessChange(deviceId);
    this.ctx.toast('toastFolderAccepted');
  }

  async decline(deviceId: string, folderId: number): Promise<void> {
    const found = this.find(deviceId, folderId);
    if (!found) return;
    await this.reporting(async () => {
      await this.ctx.deps.api.declineFolder(folderId, this.ownDevice(found.device));
      void this.ctx.loadPairings();
    });
  }

  /** Stop syncing a folder (the caller has asked for confirmation). */
  async remove(deviceId: string, folderId: number): Promise<void> {
    const found = this.find(deviceId, folderId);
    if (!found) return;
    await this.reporting(async () => {
      await this.ctx.deps.api.removeFolder(folderId, this.ownDevice(found.device));
      void this.ctx.loadPairings();
      this.ctx.toast('toastFolderRevoked');
    });
  }

  async saveSettings(deviceId: string, folderId: number, settings: FolderSettings): Promise<void> {
    const found = this.find(deviceId, folderId);
    if (!found) return;
    if (settings.localPath) this.choices.choose(folderId, settings.localPath);
    await this.reporting(async () => {
      await this.ctx.deps.api.updateFolderLocal(folderId, { deviceId: this.ownDevice(found.device), ...settings });
      void this.ctx.loadPairings();
      await this.afterHeadlessChange(deviceId);
      this.ctx.toast('toastCardSaved');
    });
  }

  async rebind(deviceId: string, folderId: number, localPath: string): Promise<void> {
    const found = this.find(deviceId, folderId);
    if (!found) return;
    const { device, folder } = found;
    this.choices.choose(folderId, localPath);
    await this.reporting(async () => {
      await this.ctx.deps.api.updateFolderLocal(folderId, {
        deviceId: this.ownDevice(device),
        localPath,
        mode: folder.myLocal?.mode ?? 'send_receive',
        autoDeleteSeconds: folder.myLocal?.autoDeleteSeconds ?? null,
        trashRetentionDays: folder.myLocal?.trashRetentionDays ?? null,
      });
      void this.ctx.loadPairings();
      this.ctx.toast('toastCardSaved');
    });
  }

  private find(deviceId: string, folderId: number): { device: PairedDevice; folder: SharedFolder } | undefined {
    const device = this.ctx.store.device(deviceId);
    const folder = device?.folders.find((f) => f.id === folderId);
    return device && folder ? { device, folder } : undefined;
  }

  private ownDevice(device: PairedDevice): string {
    return device.myDevice || this.ctx.ownId();
  }

  /** A failure shows as a toast with its message. */
  private async reporting(action: () => Promise<void>): Promise<void> {
    try {
      await action();
    } catch (error) {
      this.ctx.deps.notices.showToast(errorText(error));
    }
  }

  private async afterHeadlessChange(deviceId: string): Promise<void> {
    if (this.ctx.headless()) await this.ctx.deps.headless.forceSync(deviceId).catch((error) => this.ctx.log.warn('[nuvok] host force-sync failed', error));
  }
}
