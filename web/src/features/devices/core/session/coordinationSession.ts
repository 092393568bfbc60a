// The coordination session of the main screen: registers this device, starts
// the sync engine with its ICE servers, keeps the device list and the pairing
// requests from the server, holds the signaling connection and carries out the
// pairing and folder actions through its parts. Plain TypeScript: everything it
// touches comes in through `SessionDeps`.
import { ApiError, latestReplyOnly, type PairingRecord } from '../../../../services/server';
import type { TimerHandle } from '../../../../shared/lib/clock';
import type { IceServer } from '../../../../shared/lib/rtc';
import type { FolderSettings, PairRequest, PairedDevice, SessionFileRow, SessionState, SessionView, SignInReply } from '../../../../shared/session/sessionState';
import { defaultDeviceName, nameToAdopt, registrationPlatform } from '../deviceName';
import { listsFromPairings } from '../records';
import { FolderActions } from './folderActions';
import { FolderBindings } from './folderBindings';
import { HealthWatch } from './healthWatch';
import { HostRowsPoller } from './hostRows';
import { fetchIceServers } from './iceServers';
import { PairingActions } from './pairingActions';
import { PairingEnds } from './pairingEnds';
import { PresenceHeard } from './presenceHeard';
import type { SessionContext } from './sessionContext';
import { errorText, type SessionDeps, type SessionLog } from './sessionDeps';
import { SessionStore } from './sessionStore';
import { sessionSignalingHandlers } from './signalingHandlers';
import { StoredAccount } from './storedAccount';

export const RENAME_DEBOUNCE_MS = 500;
export const REFRESH_SPIN_TAIL_MS = 800;

interface Run {
  cancelled: boolean;
}

const isStatus = (error: unknown, status: number) => error instanceof ApiError && error.status === status;

export class CoordinationSession implements SessionView {
  private readonly store: SessionStore;
  private readonly stored: StoredAccount;
  private readonly log: SessionLog;
  private readonly ctx: SessionContext;
  private readonly bindings: FolderBindings;
  private readonly pairing: PairingActions;
  private readonly folders: FolderActions;
  private readonly hostRows: HostRowsPoller;
  private readonly ends: PairingEnds;
  private readonly health: HealthWatch;
  private readonly reloadPairings: (deviceId: string) => Promise<void>;
  private run: Run | null = null;
  private renameTimer: TimerHandle | undefined;
  private disposed = false;

  constructor(private readonly deps: SessionDeps) {
    this.log = deps.logger ?? console;
    this.stored = new StoredAccount(deps.storage, this.log, () => defaultDeviceName(deps.host.isDesktop, deps.userAgent, deps.lang()));
    this.store = new SessionStore({
      signedIn: Boolean(this.stored.token()),
      sessionExpired: false,
      account: this.stored.account(),
      devices: [],
      pendingRequests: [],
      hiddenRequestIds: new Set(),
      serverConnected: false,
      // Read at start: the device key hand-over may still replace the identity before then.
      deviceId: '',
      deviceName: this.stored.currentName(),
      refreshing: false,
    });
    this.ctx = {
      deps,
      store: this.store,
      stored: this.stored,
      log: this.log,
      presence: new PresenceHeard(),
      ownId: () => this.ownId(),
      headless: () => this.headless(),
      toast: (key, values) => deps.notices.showToast(deps.text(key, values)),
      loadPairings: () => this.loadPairings(),
      pairingEnded: (deviceId, pairingId) => this.ends.ended(deviceId, pairingId),
    };
    this.ends = new PairingEnds(this.ctx);
    this.bindings = new FolderBindings(this.ctx);
    this.pairing = new PairingActions(this.ctx);
    this.folders = new FolderActions(this.ctx, this.bindings.choices);
    this.hostRows = new HostRowsPoller(this.ctx);
    this.health = new HealthWatch(deps, (connected) => {
      if (!this.disposed) this.store.set({ serverConnected: connected });
    });
    // Reloads overlap when events arrive during one: only the newest reply is applied.
    this.reloadPairings = latestReplyOnly(
      async (deviceId: string) => {
        const heardBefore = this.ctx.presence.mark();
        return { reply: await this.deps.api.getPairings(deviceId), heardBefore };
      },
      ({ reply, heardBefore }) => {
        // A reply without its list is no news: read as "no pairings", it would end every one of them.
        if (!Array.isArray(reply?.pairings)) throw new Error('the reply lists no pairings');
        this.applyPairings(reply.pairings, this.ctx.presence.since(heardBefore));
      },
      (error) => {
        this.log.error('Error loading pairings:', error);
        if (isStatus(error, 401)) this.tokenRefused();
      },
    );
  }

  // ---- observable state ----

  getState(): SessionState {
    return this.store.state;
  }

  subscribe(listener: () => void): () => void {
    return this.store.subscribe(listener);
  }

  private headless(): boolean {
    return this.deps.headless.isHeadless();
  }

  private ownId(): string {
    return this.deps.identity()?.deviceId ?? '';
  }

  // ---- life cycle ----

  /** Starts the session (when a token is stored), the health checks and, headless, the row polling. */
  start(): void {
    this.disposed = false;
    this.bindings.restart();
    this.store.set({ deviceId: this.ownId(), signedIn: Boolean(this.stored.token()), account: this.stored.account(), deviceName: this.stored.currentName() });
    this.restart();
    this.health.start();
  }

  dispose(): void {
    this.disposed = true;
    this.cancelRun();
    this.deps.closeSignaling();
    this.health.stop();
    this.hostRows.stop();
    if (this.renameTimer !== undefined) this.deps.clock.clearTimeout(this.renameTimer);
    this.bindings.dispose();
  }

  /** The device identity was replaced (a restored backup): the session starts again. */
  identityChanged(): void {
    this.store.set({ deviceId: this.ownId() });
    this.restart();
  }

  /** The display language changed: a default name follows it. */
  languageChanged(): void {
    if (!this.stored.storedName()) this.store.set({ deviceName: this.stored.currentName() });
  }

  private cancelRun(): void {
    if (this.run) {
      this.run.cancelled = true;
      this.run = null;
      this.deps.closeSignaling();
    }
  }

  private restart(): void {
    this.cancelRun();
    const token = this.stored.token();
    if (!token) {
      this.deps.closeSignaling();
      this.hostRows.stop();
      return;
    }
    const run: Run = { cancelled: false };
    this.run = run;
    void this.startRun(run, token).catch((error) => this.log.error('[nuvok] session start failed', error));
  }

  private async startRun(run: Run, token: string): Promise<void> {
    const identity = this.deps.identity();
    if (!identity) return;
    const headless = this.headless();
    if (!headless && !(await this.register(run, identity))) return;
    if (run.cancelled) return;
    if (!headless) {
      this.deps.engine.onFolderHealth = (localPath, ok) => this.bindings.onFolderHealth(localPath, ok);
      this.deps.engine.onVersionKept = (localPath, path, trashPath) => this.bindings.onVersionKept(localPath, path, trashPath);
      this.deps.engine.init(identity.deviceId, (deviceId, folderId, rows) => this.onEngineRows(deviceId, folderId, rows));
      void this.refreshIceServers();
    }
    await this.loadPairings();
    if (run.cancelled) return;
    // The host's rows are read once the device list is known.
    if (headless) this.hostRows.start();
    let connectedBefore = false;
    const firstConnect = () => {
      const first = !connectedBefore;
      connectedBefore = true;
      return first;
    };
    this.deps.connectSignaling(token, identity.deviceId, sessionSignalingHandlers(this.ctx, firstConnect, () => this.refreshIceServers()), () => ({
      isAcceptedPeer: (id) => this.isAcceptedPeer(id),
      headless: this.headless(),
    }));
  }

  /** Registers this device (adopting the server's name for a default one); answers false when signed out by a 401. */
  private async register(run: Run, identity: { deviceId: string; publicKeyHex: string }): Promise<boolean> {
    const stored = this.stored.storedName();
    try {
      const reply = await this.deps.api.registerDevice({
        deviceId: identity.deviceId,
        publicKey: identity.publicKeyHex,
        name: this.stored.currentName(),
        platform: registrationPlatform(this.deps.userAgent),
        nameIsDefault: !stored,
      });
      const adopted = nameToAdopt(this.stored.storedName(), this.stored.currentName(), reply?.name);
      if (adopted && !run.cancelled) {
        this.stored.storeName(adopted);
        this.store.set({ deviceName: adopted });
      }
    } catch (error) {
      if (isStatus(error, 401)) {
        if (!run.cancelled) this.tokenRefused();
        return false;
      }
    }
    return true;
  }

  private isAcceptedPeer(deviceId: string): boolean {
    return this.store.state.devices.some((d) => d.status === 'accepted' && d.id === deviceId && d.id !== '');
  }

  // ---- ICE ----

  fetchIceServers(): Promise<IceServer[]> {
    return fetchIceServers(this.deps, this.log);
  }

  private async refreshIceServers(): Promise<void> {
    const list = await this.fetchIceServers();
    if (list.length > 0) this.deps.engine.setIceServers(list);
  }

  // ---- pairings and bindings ----

  loadPairings(): Promise<void> {
    const id = this.ownId();
    if (!id || !this.stored.token()) return Promise.resolve();
    return this.reloadPairings(id);
  }

  /** `heardSince`: presence that came over the socket after the reply was asked for, and so is newer than its flags. */
  private applyPairings(records: PairingRecord[], heardSince: ReadonlyMap<string, boolean>): void {
    if (!this.stored.token()) return;
    const { devices, requests } = listsFromPairings(records, this.store.state.devices, heardSince);
    this.store.set({ devices, pendingRequests: requests });
    this.ends.listed(devices);
    const headless = this.headless();
    for (const device of devices) {
      if (device.status !== 'accepted') continue;
      void this.ensureFolderDefaults(device).catch((error) => this.log.error('[nuvok] ensureFolderDefaults failed', error));
      if (device.online && !headless && device.id) this.deps.engine.connectPeer(device.id);
    }
  }

  buildDefaultPath(peerId: string, label: string): Promise<string | null> {
    return this.bindings.buildDefaultPath(peerId, label);
  }

  /** Gives accepted folders without a local path a default one and hands the device's bindings to the engine. */
  ensureFolderDefaults(device: PairedDevice): Promise<void> {
    return this.bindings.ensureFolderDefaults(device);
  }

  private onEngineRows(deviceId: string, folderId: number, rows: SessionFileRow[]): void {
    this.deps.notices.trackSyncedFiles(deviceId, folderId, rows);
    const now = new Date(this.deps.clock.now()).toISOString();
    this.store.updateDevice(deviceId, (d) => ({
      ...d,
      lastSync: rows.length > 0 ? now : d.lastSync,
      folders: d.folders.map((f) => (f.id === folderId ? { ...f, files: rows } : f)),
    }));
  }

  // ---- sign-in ----

  /** A sign-in or guest reply: keep the account and the token; the session starts. */
  signedIn(reply: SignInReply): void {
    const account = this.stored.keep(reply);
    this.store.set({ signedIn: true, sessionExpired: false, account });
    this.restart();
    this.health.start();
    this.deps.notices.showToast(this.deps.text('toastLoginSuccess'));
  }

  async guestSignIn(): Promise<void> {
    this.deps.notices.showToast('Loading...');
    try {
      this.signedIn(await this.deps.api.guestLogin());
    } catch (error) {
      this.deps.notices.showToast(errorText(error));
    }
  }

  /** Ends the session here at once and on the server; the sync engine keeps running with its bindings. */
  signOut(): void {
    const token = this.stored.token();
    this.endSession();
    this.store.set({ signedIn: false, sessionExpired: false, account: null, devices: [], pendingRequests: [], hiddenRequestIds: new Set() });
    // Signed out here whatever the server answers, or if it answers at all.
    if (token) void this.deps.api.logout(token).catch((error) => this.log.warn('[nuvok] the server did not end the session:', errorText(error)));
  }

  /**
   * The server refused the session's token (it expired, or was ended): the user
   * is asked to sign in again. Only the token goes: the device, its pairings as
   * known and its folders' syncing stay, and the same device goes on once
   * signed in. A token other than the one held now changes nothing.
   */
  tokenRefused(token?: string): void {
    const held = this.stored.token();
    if (!held || (token !== undefined && token !== held)) return;
    this.endSession();
    this.store.set({ signedIn: false, sessionExpired: true, account: null, pendingRequests: [], hiddenRequestIds: new Set() });
    this.ctx.toast('toastSessionExpired');
  }

  private endSession(): void {
    this.cancelRun();
    this.deps.closeSignaling();
    this.hostRows.stop();
    this.stored.clear();
    this.health.start();
  }

  rename(name: string): void {
    this.stored.storeName(name);
    this.store.set({ deviceName: name || this.stored.currentName() });
    if (this.headless()) return;
    if (this.renameTimer !== undefined) this.deps.clock.clearTimeout(this.renameTimer);
    this.renameTimer = this.deps.clock.setTimeout(() => {
      this.renameTimer = undefined;
      const trimmed = name.trim();
      if (trimmed) this.deps.sendDeviceRename(trimmed);
    }, RENAME_DEBOUNCE_MS);
  }

  // ---- pairing and folder actions ----

  pairByCode(code: string): Promise<void> {
    return this.pairing.pairByCode(code);
  }

  pairAgain(deviceId: string): Promise<void> {
    return this.pairing.pairAgain(deviceId);
  }

  approve(request: PairRequest): Promise<void> {
    return this.pairing.approve(request);
  }

  deny(request: PairRequest): Promise<void> {
    return this.pairing.deny(request);
  }

  dismiss(request: PairRequest): void {
    this.pairing.hide(request);
  }

  removeDevice(deviceId: string): Promise<void> {
    return this.pairing.removeDevice(deviceId);
  }

  proposeFolder(deviceId: string, label: string, localPath: string): Promise<void> {
    return this.folders.propose(deviceId, label, localPath);
  }

  acceptFolder(deviceId: string, folderId: number, localPath: string): Promise<void> {
    return this.folders.accept(deviceId, folderId, localPath);
  }

  declineFolder(deviceId: string, folderId: number): Promise<void> {
    return this.folders.decline(deviceId, folderId);
  }

  removeFolder(deviceId: string, folderId: number): Promise<void> {
    return this.folders.remove(deviceId, folderId);
  }

  saveFolderSettings(deviceId: string, folderId: number, settings: FolderSettings): Promise<void> {
    return this.folders.saveSettings(deviceId, folderId, settings);
  }

  rebindFolder(deviceId: string, folderId: number, localPath: string): Promise<void> {
    return this.folders.rebind(deviceId, folderId, localPath);
  }

  // ---- sync now ----

  async forceSyncDevice(deviceId: string): Promise<void> {
    const device = this.store.device(deviceId);
    if (!device) return;
    await this.syncNow(
      async () => {
        if (this.headless()) {
          await this.deps.headless.forceSync(deviceId);
          await this.hostRows.refresh([device]);
          return true;
        }
        return this.deps.engine.forceSync(deviceId);
      },
      this.headless() ? '[nuvok] daemon force-sync refresh failed' : '[nuvok] forceSync failed',
    );
  }

  async refreshAll(): Promise<void> {
    if (this.store.state.refreshing) return;
    this.store.set({ refreshing: true });
    try {
      await this.syncNow(async () => {
        await this.loadPairings();
        // The server refused the token meanwhile: its notice is what the user hears.
        if (!this.stored.token()) return null;
        if (!this.headless()) return this.deps.engine.forceSync().then(() => true);
        await this.deps.headless.forceSync();
        await this.hostRows.refresh(this.store.state.devices);
        return true;
      }, '[nuvok] global refresh failed');
    } finally {
      this.deps.clock.setTimeout(() => this.store.set({ refreshing: false }), REFRESH_SPIN_TAIL_MS);
    }
  }

  /** Runs a sync-now and toasts how it went: started, reconnecting (false), or failed; nothing when it did not run (null). */
  private async syncNow(action: () => Promise<boolean | null>, failureLog: string): Promise<void> {
    try {
      const started = await action();
      if (started === null) return;
      this.ctx.toast(started ? 'toastForceSyncStarted' : 'toastForceSyncReconnecting');
    } catch (error) {
      this.log.error(failureLog, error);
      this.ctx.toast('toastForceSyncError');
    }
  }
}
