// The coordination session of the main screen: registers this device, starts
// the sync engine with its ICE servers, keeps the device list and the pairing
// requests from the server, holds the signaling connection and reacts to its
// events, and carries out the pairing and folder actions. Plain TypeScript:
// everything it touches comes in through `SessionDeps`.
import { ApiError, latestReplyOnly, type PairingRecord, type ServerApi } from '../../../services/server';
import type { DispatchContext, PresenceUpdate, SignalingHandlers } from '../../../services/signaling';
import type { Clock, TimerHandle } from '../../../shared/lib/clock';
import type { IceServer } from '../../../shared/lib/rtc';
import type { PageNotices } from '../../../shared/lib/notices';
import type { KeyValueStorage } from '../../../shared/lib/storage';
import type {
  AccountInfo,
  FolderSettings,
  PairRequest,
  PairedDevice,
  SessionFileRow,
  SessionState,
  SessionView,
  SharedFolder,
  SignInReply,
} from '../../../shared/session/sessionState';
import { buildDefaultPath, type DefaultPathHost } from './defaultPath';
import { DEVICE_NAME_KEY, defaultDeviceName, nameToAdopt, registrationPlatform } from './deviceName';
import { LocalPathChoices, isForbiddenSyncPath } from './localPaths';
import { listsFromPairings, normalizePairCode } from './records';

export const ACCOUNT_KEY = 'nuvok.account';
const TOKEN_KEY = 'nuvok.token';
export const HEALTH_INTERVAL_MS = 10_000;
export const RENAME_DEBOUNCE_MS = 500;
export const HEADLESS_FAST_POLL_MS = 1_000;
export const HEADLESS_SLOW_POLL_MS = 4_000;
export const REFRESH_SPIN_TAIL_MS = 800;

export interface SessionBinding {
  folderId: number;
  localPath: string;
  mode: 'send_receive' | 'send_only' | 'receive_only';
  autoDeleteSeconds: number | null;
  trashRetentionDays: number | null;
}

/** The sync engine as the session drives it. */
export interface SessionEngine {
  init(localId: string, onUpdate: (deviceId: string, folderId: number, rows: SessionFileRow[]) => void): void;
  setIceServers(list: IceServer[]): void;
  connectPeer(deviceId: string): void;
  disconnectPeer(deviceId: string): void;
  setDeviceFolders(deviceId: string, bindings: SessionBinding[]): void;
  forceSync(deviceId?: string): Promise<boolean>;
  /** Told when a bound folder is found missing, and when it is back. */
  onFolderHealth?: (localPath: string, ok: boolean) => void;
}

export interface SessionDeps {
  api: Pick<
    ServerApi,
    | 'registerDevice'
    | 'getPairings'
    | 'requestPairing'
    | 'acceptPairing'
    | 'declinePairing'
    | 'unpair'
    | 'proposeFolder'
    | 'acceptFolder'
    | 'declineFolder'
    | 'updateFolderLocal'
    | 'removeFolder'
    | 'getIceConfig'
    | 'guestLogin'
  >;
  storage: KeyValueStorage;
  /** This device's identity; null when it cannot be read. */
  identity(): { deviceId: string; publicKeyHex: string } | null;
  engine: SessionEngine;
  connectSignaling(token: string, deviceId: string, handlers: SignalingHandlers, context: () => DispatchContext): void;
  closeSignaling(): void;
  sendDeviceRename(name: string): void;
  /** The headless host's sync, when the page is served by one. */
  headless: {
    isHeadless(): boolean;
    forceSync(peerId?: string): Promise<boolean>;
    folderFiles(peerId: string, folderId: number): Promise<SessionFileRow[]>;
  };
  host: DefaultPathHost;
  notices: PageNotices;
  /** A dictionary text in the current language. */
  text(key: string, values?: Record<string, string | number>): string;
  lang(): string;
  userAgent: string;
  clock: Clock;
  checkHealth(): Promise<boolean>;
  /** Registers for the browser's online/offline events; answers the disposer. */
  onConnectivity?(listener: (online: boolean) => void): () => void;
  /** ICE servers when the server gives none (a build setting; empty against the local server). */
  iceFallback: IceServer[];
  logger?: Pick<Console, 'error' | 'warn' | 'log'>;
}

interface Run {
  cancelled: boolean;
}

const isStatus = (error: unknown, status: number) => error instanceof ApiError && error.status === status;
const errorText = (error: unknown) => (error instanceof Error && error.message ? error.message : String(error));

export class CoordinationSession implements SessionView {
  private state: SessionState;
  private readonly listeners = new Set<() => void>();
  private run: Run | null = null;
  private healthTimer: TimerHandle | undefined;
  private stopConnectivity: (() => void) | undefined;
  private renameTimer: TimerHandle | undefined;
  private pollTimer: TimerHandle | undefined;
  private polling = false;
  private disposed = false;
  private readonly choices: LocalPathChoices;
  private readonly refusedNoticed = new Set<string>();
  /** Local paths of bound folders the sync engine found missing. */
  private readonly missingPaths = new Set<string>();
  private readonly log: Pick<Console, 'error' | 'warn' | 'log'>;
  private readonly reloadPairings: (deviceId: string) => Promise<void>;

  constructor(private readonly deps: SessionDeps) {
    this.log = deps.logger ?? console;
    this.choices = new LocalPathChoices(deps.storage);
    this.state = {
      signedIn: Boolean(this.token()),
      account: this.readAccount(),
      devices: [],
      pendingRequests: [],
      hiddenRequestIds: new Set(),
      serverConnected: false,
      // Read at start: the device key hand-over may still replace the identity before then.
      deviceId: '',
      deviceName: this.currentName(),
      refreshing: false,
    };
    // Reloads overlap when events arrive during one: only the newest reply is applied.
    this.reloadPairings = latestReplyOnly(
      (deviceId: string) => this.deps.api.getPairings(deviceId),
      (reply) => this.applyPairings(reply.pairings ?? []),
      (error) => {
        this.log.error('Error loading pairings:', error);
        if (isStatus(error, 401)) this.signOut();
      },
    );
  }

  // ---- observable state ----

  getState(): SessionState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  private set(patch: Partial<SessionState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  private updateDevice(deviceId: string, change: (device: PairedDevice) => PairedDevice): void {
    let changed = false;
    const devices = this.state.devices.map((d) => {
      if (d.id !== deviceId) return d;
      changed = true;
      return change(d);
    });
    if (changed) this.set({ devices });
  }

  private updateFolder(deviceId: string, folderId: number, change: (folder: SharedFolder) => SharedFolder): void {
    this.updateDevice(deviceId, (d) => ({ ...d, folders: d.folders.map((f) => (f.id === folderId ? change(f) : f)) }));
  }

  // ---- stored values ----

  private token(): string | null {
    try {
      return this.deps.storage.getItem(TOKEN_KEY) || null;
    } catch {
      return null;
    }
  }

  private readAccount(): AccountInfo | null {
    try {
      const raw = JSON.parse(this.deps.storage.getItem(ACCOUNT_KEY) ?? 'null') as AccountInfo | null;
      return raw && typeof raw.email === 'string' ? raw : null;
    } catch {
      return null;
    }
  }

  private storedName(): string | null {
    try {
      return this.deps.storage.getItem(DEVICE_NAME_KEY) || null;
    } catch {
      return null;
    }
  }

  private currentName(): string {
    return this.storedName() ?? defaultDeviceName(this.deps.host.isDesktop, this.deps.userAgent, this.deps.lang());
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
    this.set({ deviceId: this.ownId(), signedIn: Boolean(this.token()), account: this.readAccount(), deviceName: this.currentName() });
    this.restart();
    this.startHealth();
  }

  dispose(): void {
    this.disposed = true;
    this.cancelRun();
    this.deps.closeSignaling();
    this.stopHealth();
    this.stopPolling();
    if (this.renameTimer !== undefined) this.deps.clock.clearTimeout(this.renameTimer);
  }

  /** The device identity was replaced (a restored backup): the session starts again. */
  identityChanged(): void {
    this.set({ deviceId: this.ownId() });
    this.restart();
  }

  /** The display language changed: a default name follows it. */
  languageChanged(): void {
    if (!this.storedName()) this.set({ deviceName: this.currentName() });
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
    const token = this.token();
    if (!token) {
      this.deps.closeSignaling();
      this.stopPolling();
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
    if (!headless) {
      const stored = this.storedName();
      const name = this.currentName();
      try {
        const reply = await this.deps.api.registerDevice({
          deviceId: identity.deviceId,
          publicKey: identity.publicKeyHex,
          name,
          platform: registrationPlatform(this.deps.userAgent),
          nameIsDefault: !stored,
        });
        const adopted = nameToAdopt(this.storedName(), this.currentName(), reply?.name);
        if (adopted && !run.cancelled) {
          this.storeName(adopted);
          this.set({ deviceName: adopted });
        }
      } catch (error) {
        if (isStatus(error, 401)) {
          if (!run.cancelled) this.signOut();
          return;
        }
      }
    }
    if (run.cancelled) return;
    if (!headless) {
      this.deps.engine.onFolderHealth = (localPath, ok) => this.onFolderHealth(localPath, ok);
      this.deps.engine.init(identity.deviceId, (deviceId, folderId, rows) => this.onEngineRows(deviceId, folderId, rows));
      void this.refreshIceServers();
    }
    await this.loadPairings();
    if (run.cancelled) return;
    // The host's rows are read once the device list is known.
    if (headless) this.startPolling();
    let connectedBefore = false;
    this.deps.connectSignaling(token, identity.deviceId, this.handlers(() => {
      const first = !connectedBefore;
      connectedBefore = true;
      return first;
    }), () => ({ isAcceptedPeer: (id) => this.isAcceptedPeer(id), headless: this.headless() }));
  }

  private isAcceptedPeer(deviceId: string): boolean {
    return this.state.devices.some((d) => d.status === 'accepted' && d.id === deviceId && d.id !== '');
  }

  private storeName(name: string): void {
    try {
      this.deps.storage.setItem(DEVICE_NAME_KEY, name);
    } catch (error) {
      this.log.warn('[nuvok] storing the device name failed', error);
    }
  }

  // ---- signaling ----

  private handlers(firstConnect: () => boolean): SignalingHandlers {
    const reload = () => void this.loadPairings();
    const toast = (key: string, values?: Record<string, string | number>) => this.deps.notices.showToast(this.deps.text(key, values));
    return {
      onConnect: () => {
        this.set({ serverConnected: true });
        if (firstConnect()) return;
        reload();
        if (this.headless()) {
          void this.deps.headless.forceSync().catch((error) => this.log.warn('[nuvok] host force-sync failed', error));
        } else {
          void this.refreshIceServers();
          void this.deps.engine.forceSync().catch((error) => this.log.warn('[nuvok] forceSync failed', error));
        }
      },
      onDisconnect: () => this.set({ serverConnected: false }),
      onDeviceRenamed: (payload) => {
        if (payload && typeof payload.deviceId === 'string' && typeof payload.name === 'string') {
          this.updateDevice(payload.deviceId, (d) => ({ ...d, name: payload.name }));
        }
      },
      onPairRequest: () => {
        this.set({ hiddenRequestIds: new Set() });
        reload();
        toast('toastNewPairRequest');
        this.deps.notices.notifyActivity(1);
      },
      onPairAccepted: () => {
        reload();
        toast('toastPairAccepted');
        this.deps.notices.notifyActivity(1);
      },
      onRevoke: () => {
        reload();
        toast('toastDeviceRevoked');
      },
      onFolderRequest: (payload) => {
        reload();
        toast('toastNewFolderRequest', { name: typeof payload?.proposerName === 'string' ? payload.proposerName : '' });
        this.deps.notices.notifyActivity(1);
      },
      onFolderAccepted: () => {
        reload();
        toast('toastFolderAccepted');
        this.deps.notices.notifyActivity(1);
      },
      onFolderDeclined: () => {
        reload();
        toast('toastFolderDeclined');
      },
      onFolderRevoked: () => {
        reload();
        toast('toastFolderRevoked');
      },
      onPresence: (payload) => this.onPresence(payload),
      onPresenceSnapshot: (payload) => this.onPresenceSnapshot(payload),
    };
  }

  private onPresence(update: PresenceUpdate): void {
    if (!update || typeof update.deviceId !== 'string') return;
    const online = Boolean(update.online);
    this.updateDevice(update.deviceId, (d) => ({ ...d, online }));
    if (this.headless()) return;
    if (online) this.deps.engine.connectPeer(update.deviceId);
    else this.deps.engine.disconnectPeer(update.deviceId);
  }

  /** Cards the snapshot names take its flag; others keep theirs; offline ones are not disconnected. */
  private onPresenceSnapshot(entries: PresenceUpdate[]): void {
    if (!Array.isArray(entries)) return;
    const flags = new Map<string, boolean>();
    for (const e of entries) if (e && typeof e.deviceId === 'string') flags.set(e.deviceId, Boolean(e.online));
    const devices = this.state.devices.map((d) => (flags.has(d.id) && flags.get(d.id) !== d.online ? { ...d, online: flags.get(d.id)! } : d));
    this.set({ devices });
    if (this.headless()) return;
    for (const d of devices) if (flags.get(d.id) === true) this.deps.engine.connectPeer(d.id);
  }

  // ---- ICE ----

  async fetchIceServers(): Promise<IceServer[]> {
    try {
      const config = await this.deps.api.getIceConfig();
      return Array.isArray(config?.iceServers) ? config.iceServers : [];
    } catch (error) {
      this.log.warn('[remote] failed to fetch ICE config, falling back to STUN only:', error);
      return [...this.deps.iceFallback];
    }
  }

  private async refreshIceServers(): Promise<void> {
    const list = await this.fetchIceServers();
    if (list.length > 0) this.deps.engine.setIceServers(list);
  }

  // ---- pairings and bindings ----

  loadPairings(): Promise<void> {
    const id = this.ownId();
    if (!id || !this.token()) return Promise.resolve();
    return this.reloadPairings(id);
  }

  private applyPairings(records: PairingRecord[]): void {
    if (!this.token()) return;
    const { devices, requests } = listsFromPairings(records, this.state.devices);
    this.set({ devices, pendingRequests: requests });
    const headless = this.headless();
    for (const device of devices) {
      void this.ensureFolderDefaults(device).catch((error) => this.log.error('[nuvok] ensureFolderDefaults failed', error));
      if (device.online && !headless && device.id) this.deps.engine.connectPeer(device.id);
    }
  }

  buildDefaultPath(peerId: string, label: string): Promise<string | null> {
    const host = { ...this.deps.host, headless: this.headless() };
    return buildDefaultPath(host, peerId, label, (...args) => this.log.error(...args));
  }

  /** Gives accepted folders without a local path a default one and hands the device's bindings to the engine. */
  async ensureFolderDefaults(device: PairedDevice): Promise<void> {
    const own = device.myDevice || this.ownId();
    const stored = new Map<number, string>();
    for (const folder of device.folders) {
      if (folder.status !== 'accepted' || !folder.myLocal || folder.myLocal.localPath !== '') continue;
      const path = await this.buildDefaultPath(device.id, folder.label);
      if (!path) {
        // In the browser the user picks the folder in the folder screen; the desktop should always have a path.
        if (this.deps.host.isDesktop) {
          const text = `[debug] buildDefaultPath returned null for ${device.id.slice(0, 7)}`;
          this.log.warn(text);
          this.deps.notices.showToast(text);
        }
        continue;
      }
      this.choices.choose(folder.id, path);
      try {
        await this.deps.api.updateFolderLocal(folder.id, {
          deviceId: own,
          localPath: path,
          mode: folder.myLocal.mode,
          autoDeleteSeconds: folder.myLocal.autoDeleteSeconds,
          trashRetentionDays: folder.myLocal.trashRetentionDays ?? null,
        });
        stored.set(folder.id, path);
      } catch (error) {
        this.log.error('[nuvok] failed to persist default folder path', error);
        const text = `[debug] persist failed: ${errorText(error)}`;
        this.log.warn(text);
        this.deps.notices.showToast(text);
      }
    }

    const current = this.state.devices.find((d) => d.id === device.id && d.pairingId === device.pairingId) ?? device;
    const refused: SharedFolder[] = [];
    const folders = current.folders.map((folder) => {
      let f = folder;
      const path = stored.get(folder.id);
      if (path !== undefined && f.myLocal) f = { ...f, myLocal: { ...f.myLocal, localPath: path } };
      const localPath = f.myLocal?.localPath ?? '';
      const refuse = f.status === 'accepted' && localPath !== '' && !this.headless() && !this.mayBind(f, localPath);
      if (refuse) refused.push(f);
      if (refuse !== Boolean(f.localPathRefused)) f = { ...f, localPathRefused: refuse };
      return this.markMissing(f);
    });
    if (stored.size > 0 || folders.some((f, i) => f !== current.folders[i])) {
      this.updateDevice(device.id, (d) => (d.pairingId === current.pairingId ? { ...d, folders } : d));
    }
    for (const folder of refused) {
      const key = `${folder.id}\0${folder.myLocal?.localPath}`;
      if (this.refusedNoticed.has(key)) continue;
      this.refusedNoticed.add(key);
      this.log.warn('[nuvok] not binding a folder to a path this device did not choose', folder.id);
      this.deps.notices.showToast(this.deps.text('toastFolderPathRefused', { name: folder.label }));
    }

    const bindings: SessionBinding[] = folders
      .filter((f) => f.status === 'accepted' && f.myLocal && f.myLocal.localPath && !f.localPathRefused)
      .map((f) => ({
        folderId: f.id,
        localPath: f.myLocal!.localPath,
        mode: f.myLocal!.mode,
        autoDeleteSeconds: f.myLocal!.autoDeleteSeconds,
        trashRetentionDays: f.myLocal!.trashRetentionDays ?? null,
      }));
    if (!this.headless() && device.id) this.deps.engine.setDeviceFolders(device.id, bindings);
  }

  private mayBind(folder: SharedFolder, path: string): boolean {
    if (isForbiddenSyncPath(path)) return false;
    return this.choices.allows(folder.id, path, folder.amProposer);
  }

  // ---- missing folders ----

  private markMissing(f: SharedFolder): SharedFolder {
    const missing = !!f.myLocal?.localPath && this.missingPaths.has(f.myLocal.localPath);
    return missing === Boolean(f.localMissing) ? f : { ...f, localMissing: missing };
  }

  /** A bound folder went missing or is back: its rows say so, and a notice tells the way out. */
  private onFolderHealth(localPath: string, ok: boolean): void {
    if (ok) this.missingPaths.delete(localPath);
    else this.missingPaths.add(localPath);
    let name = '';
    for (const d of this.state.devices) {
      const hit = d.folders.find((f) => f.myLocal?.localPath === localPath);
      if (!hit) continue;
      name ||= hit.label;
      this.updateDevice(d.id, (x) => (x.pairingId === d.pairingId ? { ...x, folders: x.folders.map((f) => this.markMissing(f)) } : x));
    }
    if (!ok) this.log.warn('[nuvok] a synced folder is missing', localPath);
    this.deps.notices.showToast(this.deps.text(ok ? 'toastFolderBack' : 'toastFolderMissing', { name: name || localPath, path: `\u2068${localPath}\u2069` }));
  }

  // ---- engine rows ----

  private onEngineRows(deviceId: string, folderId: number, rows: SessionFileRow[]): void {
    this.deps.notices.trackSyncedFiles(deviceId, folderId, rows);
    const now = new Date(this.deps.clock.now()).toISOString();
    this.updateDevice(deviceId, (d) => ({
      ...d,
      lastSync: rows.length > 0 ? now : d.lastSync,
      folders: d.folders.map((f) => (f.id === folderId ? { ...f, files: rows } : f)),
    }));
  }

  // ---- headless rows ----

  private startPolling(): void {
    if (this.polling) return;
    this.polling = true;
    void this.pollRound();
  }

  private stopPolling(): void {
    this.polling = false;
    if (this.pollTimer !== undefined) this.deps.clock.clearTimeout(this.pollTimer);
    this.pollTimer = undefined;
  }

  private async pollRound(): Promise<void> {
    if (!this.polling) return;
    const busy = await this.refreshHostRows(this.state.devices);
    if (!this.polling) return;
    this.pollTimer = this.deps.clock.setTimeout(() => void this.pollRound(), busy ? HEADLESS_FAST_POLL_MS : HEADLESS_SLOW_POLL_MS);
  }

  /** Reads every accepted folder's rows from the headless host; answers whether a transfer runs. */
  private async refreshHostRows(devices: readonly PairedDevice[]): Promise<boolean> {
    let busy = false;
    for (const device of devices) {
      for (const folder of device.folders) {
        if (folder.status !== 'accepted') continue;
        try {
          const rows = await this.deps.headless.folderFiles(device.id, folder.id);
          if (rows.some((r) => r.status === 'uploading' || r.status === 'downloading')) busy = true;
          this.deps.notices.trackSyncedFiles(device.id, folder.id, rows);
          this.updateFolder(device.id, folder.id, (f) => ({ ...f, files: rows }));
        } catch {
          // a failing folder is skipped this round
        }
      }
    }
    return busy;
  }

  // ---- health ----

  private startHealth(): void {
    this.stopHealth();
    const check = () => {
      void this.deps.checkHealth().then((ok) => {
        if (!this.disposed) this.set({ serverConnected: ok });
      });
    };
    check();
    this.healthTimer = this.deps.clock.setInterval(check, HEALTH_INTERVAL_MS);
    this.stopConnectivity = this.deps.onConnectivity?.((online) => {
      if (online) check();
      else this.set({ serverConnected: false });
    });
  }

  private stopHealth(): void {
    if (this.healthTimer !== undefined) this.deps.clock.clearInterval(this.healthTimer);
    this.healthTimer = undefined;
    this.stopConnectivity?.();
    this.stopConnectivity = undefined;
  }

  // ---- sign-in ----

  /** A sign-in or guest reply: keep the account and the token; the session starts. */
  signedIn(reply: SignInReply): void {
    const account: AccountInfo = { email: reply.user?.email ?? '' };
    if (reply.user?.displayName) account.displayName = reply.user.displayName;
    try {
      this.deps.storage.setItem(ACCOUNT_KEY, JSON.stringify(account));
      this.deps.storage.setItem(TOKEN_KEY, reply.token);
    } catch (error) {
      this.log.error('[nuvok] storing the session failed', error);
    }
    this.set({ signedIn: true, account });
    this.restart();
    this.startHealth();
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

  /** Ends the session; the sync engine keeps running with its bindings. */
  signOut(): void {
    this.cancelRun();
    this.deps.closeSignaling();
    this.stopPolling();
    try {
      this.deps.storage.removeItem(TOKEN_KEY);
      this.deps.storage.removeItem(ACCOUNT_KEY);
    } catch (error) {
      this.log.error('[nuvok] clearing the session failed', error);
    }
    this.set({ signedIn: false, account: null, devices: [], pendingRequests: [], hiddenRequestIds: new Set() });
    this.startHealth();
  }

  // ---- rename ----

  rename(name: string): void {
    this.storeName(name);
    this.set({ deviceName: name || this.currentName() });
    if (this.headless()) return;
    if (this.renameTimer !== undefined) this.deps.clock.clearTimeout(this.renameTimer);
    this.renameTimer = this.deps.clock.setTimeout(() => {
      this.renameTimer = undefined;
      const trimmed = name.trim();
      if (trimmed) this.deps.sendDeviceRename(trimmed);
    }, RENAME_DEBOUNCE_MS);
  }

  // ---- pairing actions ----

  private device(deviceId: string): PairedDevice | undefined {
    return this.state.devices.find((d) => d.id === deviceId);
  }

  private ownDevice(device: PairedDevice): string {
    return device.myDevice || this.ownId();
  }

  private toast(key: string, values?: Record<string, string | number>): void {
    this.deps.notices.showToast(this.deps.text(key, values));
  }

  /** Sends a pairing request to a typed code; failures reject for the dialog to show. */
  async pairByCode(code: string): Promise<void> {
    const target = normalizePairCode(code);
    if (!target) throw new ApiError('server', 400, this.deps.text('toastEnterValidCode'), this.deps.lang());
    await this.deps.api.requestPairing(this.ownId(), target);
    void this.loadPairings();
    this.toast('toastPairRequestSent');
  }

  async pairAgain(deviceId: string): Promise<void> {
    if (!this.device(deviceId)) return;
    try {
      await this.deps.api.requestPairing(this.ownId(), deviceId);
      void this.loadPairings();
      this.toast('toastPairRequestSent');
    } catch (error) {
      this.deps.notices.showToast(errorText(error));
    }
  }

  private hideRequest(request: PairRequest): void {
    const hidden = new Set(this.state.hiddenRequestIds);
    hidden.add(request.id);
    this.set({ hiddenRequestIds: hidden });
  }

  async approve(request: PairRequest): Promise<void> {
    this.hideRequest(request);
    try {
      await this.deps.api.acceptPairing(request.pairingId);
      void this.loadPairings();
      this.toast('toastPairAccepted');
    } catch {
      this.toast('toastPairApproveError');
    }
  }

  async deny(request: PairRequest): Promise<void> {
    this.hideRequest(request);
    try {
      await this.deps.api.declinePairing(request.pairingId);
      void this.loadPairings();
    } catch {
      this.toast('toastPairDenyError');
    }
  }

  dismiss(request: PairRequest): void {
    this.hideRequest(request);
  }

  async removeDevice(deviceId: string): Promise<void> {
    const device = this.device(deviceId);
    if (!device) return;
    try {
      await this.deps.api.unpair(device.pairingId, this.ownId());
      void this.loadPairings();
      this.toast('toastDeviceRemoved');
    } catch (error) {
      this.deps.notices.showToast(errorText(error));
    }
  }

  // ---- folder actions ----

  private async afterHeadlessChange(deviceId: string): Promise<void> {
    if (this.headless()) await this.deps.headless.forceSync(deviceId).catch((error) => this.log.warn('[nuvok] host force-sync failed', error));
  }

  /** Failures reject for the dialog to show. */
  async proposeFolder(deviceId: string, label: string, localPath: string): Promise<void> {
    const device = this.device(deviceId);
    if (!device) return;
    if (localPath) this.choices.propose(localPath);
    await this.deps.api.proposeFolder(device.pairingId, { proposerDevice: this.ownDevice(device), label, localPath });
    void this.loadPairings();
    await this.afterHeadlessChange(deviceId);
    this.toast('toastFolderProposed');
  }

  /** Failures reject for the form to show. */
  async acceptFolder(deviceId: string, folderId: number, localPath: string): Promise<void> {
    const device = this.device(deviceId);
    if (!device || !device.folders.some((f) => f.id === folderId)) return;
    if (localPath) this.choices.choose(folderId, localPath);
    await this.deps.api.acceptFolder(folderId, { deviceId: this.ownDevice(device), localPath });
    void this.loadPairings();
    await this.afterHeadlessChange(deviceId);
    this.toast('toastFolderAccepted');
  }

  async declineFolder(deviceId: string, folderId: number): Promise<void> {
    const device = this.device(deviceId);
    if (!device || !device.folders.some((f) => f.id === folderId)) return;
    try {
      await this.deps.api.declineFolder(folderId, this.ownDevice(device));
      void this.loadPairings();
    } catch (error) {
      this.deps.notices.showToast(errorText(error));
    }
  }

  /** Stop syncing a folder (the caller has asked for confirmation). */
  async removeFolder(deviceId: string, folderId: number): Promise<void> {
    const device = this.device(deviceId);
    if (!device || !device.folders.some((f) => f.id === folderId)) return;
    try {
      await this.deps.api.removeFolder(folderId, this.ownDevice(device));
      void this.loadPairings();
      this.toast('toastFolderRevoked');
    } catch (error) {
      this.deps.notices.showToast(errorText(error));
    }
  }

  async saveFolderSettings(deviceId: string, folderId: number, settings: FolderSettings): Promise<void> {
    const device = this.device(deviceId);
    if (!device || !device.folders.some((f) => f.id === folderId)) return;
    if (settings.localPath) this.choices.choose(folderId, settings.localPath);
    try {
      await this.deps.api.updateFolderLocal(folderId, { deviceId: this.ownDevice(device), ...settings });
      void this.loadPairings();
      await this.afterHeadlessChange(deviceId);
      this.toast('toastCardSaved');
    } catch (error) {
      this.deps.notices.showToast(errorText(error));
    }
  }

  async rebindFolder(deviceId: string, folderId: number, localPath: string): Promise<void> {
    const device = this.device(deviceId);
    const folder = device?.folders.find((f) => f.id === folderId);
    if (!device || !folder) return;
    this.choices.choose(folderId, localPath);
    try {
      await this.deps.api.updateFolderLocal(folderId, {
        deviceId: this.ownDevice(device),
        localPath,
        mode: folder.myLocal?.mode ?? 'send_receive',
        autoDeleteSeconds: folder.myLocal?.autoDeleteSeconds ?? null,
        trashRetentionDays: folder.myLocal?.trashRetentionDays ?? null,
      });
      void this.loadPairings();
      this.toast('toastCardSaved');
    } catch (error) {
      this.deps.notices.showToast(errorText(error));
    }
  }

  // ---- sync now ----

  async forceSyncDevice(deviceId: string): Promise<void> {
    const device = this.device(deviceId);
    if (!device) return;
    if (this.headless()) {
      try {
        await this.deps.headless.forceSync(deviceId);
        await this.refreshHostRows([device]);
        this.toast('toastForceSyncStarted');
      } catch (error) {
        this.log.error('[nuvok] daemon force-sync refresh failed', error);
        this.toast('toastForceSyncError');
      }
      return;
    }
    try {
      const started = await this.deps.engine.forceSync(deviceId);
      this.toast(started ? 'toastForceSyncStarted' : 'toastForceSyncReconnecting');
    } catch (error) {
      this.log.error('[nuvok] forceSync failed', error);
      this.toast('toastForceSyncError');
    }
  }

  async refreshAll(): Promise<void> {
    if (this.state.refreshing) return;
    this.set({ refreshing: true });
    try {
      await this.loadPairings();
      if (this.headless()) {
        await this.deps.headless.forceSync();
        await this.refreshHostRows(this.state.devices);
      } else {
        await this.deps.engine.forceSync();
      }
      this.toast('toastForceSyncStarted');
    } catch (error) {
      this.log.error('[nuvok] global refresh failed', error);
      this.toast('toastForceSyncError');
    } finally {
      this.deps.clock.setTimeout(() => this.set({ refreshing: false }), REFRESH_SPIN_TAIL_MS);
    }
  }
}
