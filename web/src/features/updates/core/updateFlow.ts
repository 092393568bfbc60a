// The update dialog's logic: one check shortly after the main screen shows,
// then the offered release, its download and what the dialog may do.
import { bridgeErrorText } from '../../../platform/bridgeError';
import type { HostBridge, UpdateInstallResult, UpdateProgress } from '../../../platform/hostBridge';
import type { TimerHandle } from '../../../shared/lib/clock';
import { asUpdateReply, resolveReleaseUrl, whyNotInstallable, type NotInstallable, type ReleaseInfo, type UpdateReply } from './release';

export const CHECK_DELAY_MS = 1500;

/** `launched`: installed, the program restarts; `handedOver`: the desktop's software installer has the package. */
export type UpdatePhase = 'idle' | 'available' | 'downloading' | 'launched' | 'handedOver' | 'error';

export interface UpdateState {
  reply: UpdateReply | null;
  phase: UpdatePhase;
  progress: UpdateProgress;
  error: string;
  dismissed: boolean;
  /** Why the program would refuse this release; such a release is offered with no install button. */
  notInstallable: NotInstallable | null;
}

/** GET of the check address; throws on a failed request or a status outside 200-299. */
export type FetchCheck = (platform: string, version: string) => Promise<unknown>;

/** The check: none without a platform, and none for any failure or a reply that offers nothing. */
export async function checkForUpdate(platform: string | null, version: string, fetchCheck: FetchCheck): Promise<UpdateReply | null> {
  if (!platform) return null;
  try {
    return asUpdateReply(await fetchCheck(platform, version));
  } catch {
    return null;
  }
}

type InstallBridge = Pick<HostBridge, 'downloadAndInstallUpdate' | 'onUpdateProgress'> | null | undefined;

/** Downloads and installs the package through the host; progress goes to `onProgress` while it runs. */
export async function installUpdate(
  release: ReleaseInfo,
  env: { bridge: InstallBridge; serverBase: string },
  onProgress?: (progress: UpdateProgress) => void,
): Promise<UpdateInstallResult> {
  const install = env.bridge?.downloadAndInstallUpdate;
  if (!install) throw new Error('not-desktop');
  const stop = onProgress ? env.bridge?.onUpdateProgress?.(onProgress) : undefined;
  try {
    return await install.call(env.bridge, {
      url: resolveReleaseUrl(release.downloadUrl, env.serverBase),
      sha256: release.sha256 ?? null,
      fileName: release.fileName,
    });
  } finally {
    stop?.();
  }
}

export interface UpdateFlowEnv {
  platform: string | null;
  version: string;
  isHeadless: boolean;
  serverBase: () => string;
  fetchCheck: FetchCheck;
  install: (release: ReleaseInfo, onProgress: (progress: UpdateProgress) => void) => Promise<UpdateInstallResult>;
  setTimeout(fn: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
}

const initial: UpdateState = {
  reply: null,
  phase: 'idle',
  progress: { downloaded: 0, total: 0 },
  error: '',
  dismissed: false,
  notInstallable: null,
};

export class UpdateFlow {
  private state: UpdateState = initial;
  private listeners = new Set<() => void>();
  private timer: TimerHandle | null = null;
  private checked = false;
  private stopped = false;

  constructor(private readonly env: UpdateFlowEnv) {}

  get current(): UpdateState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** The main screen shows: the check runs once, 1.5 s later. */
  start(): void {
    this.stopped = false;
    if (this.timer !== null || this.checked) return;
    this.timer = this.env.setTimeout(() => {
      this.timer = null;
      this.checked = true;
      void this.check();
    }, CHECK_DELAY_MS);
  }

  /** The main screen is gone: a reply that comes later is dropped. */
  stop(): void {
    this.stopped = true;
    if (this.timer !== null) this.env.clearTimeout(this.timer);
    this.timer = null;
  }

  private async check(): Promise<void> {
    const reply = await checkForUpdate(this.env.platform, this.env.version, this.env.fetchCheck);
    if (!reply || this.stopped) return;
    const notInstallable = this.env.isHeadless
      ? null
      : whyNotInstallable(reply.latest, resolveReleaseUrl(reply.latest.downloadUrl, this.env.serverBase()), this.env.platform);
    this.set({ reply, phase: 'available', notInstallable });
  }

  /** Whether the dialog is on screen. */
  get visible(): boolean {
    const { reply, dismissed } = this.state;
    if (!reply) return false;
    // A mandatory release stays, except one this program can never install.
    return !dismissed || (reply.mandatory && this.state.notInstallable === null);
  }

  /** "Later", the backdrop and the close control may hide the dialog. */
  get canDismiss(): boolean {
    const { reply, phase, notInstallable } = this.state;
    if (!reply || phase === 'downloading' || phase === 'launched') return false;
    if (notInstallable !== null) return true;
    return !reply.mandatory;
  }

  dismiss(): void {
    if (!this.state.reply) return;
    // On the headless host "Dismiss" marks a mandatory release, which still stays shown.
    if (this.canDismiss || this.env.isHeadless) this.set({ dismissed: true });
  }

  /** Install or Retry. */
  async install(): Promise<void> {
    const { reply, phase, notInstallable } = this.state;
    if (!reply || notInstallable !== null || this.env.isHeadless) return;
    if (phase !== 'available' && phase !== 'error' && phase !== 'handedOver') return;
    this.set({ error: '', phase: 'downloading', progress: { downloaded: 0, total: reply.latest.fileSize } });
    try {
      const result = await this.env.install(reply.latest, (progress) => {
        if (this.state.phase === 'downloading') this.set({ progress: { downloaded: progress.downloaded, total: progress.total } });
      });
      this.set({ phase: result === 'handed-over' ? 'handedOver' : 'launched' });
    } catch (error) {
      this.set({ phase: 'error', error: bridgeErrorText(error) });
    }
  }

  private set(patch: Partial<UpdateState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }
}

/** The whole file is in: the program checks it and waits for the system to install it. */
export function downloadComplete(progress: UpdateProgress): boolean {
  return progress.total > 0 && progress.downloaded >= progress.total;
}

/** Whole percent of a download; 0 while the length is unknown. */
export function progressPercent(progress: UpdateProgress): number {
  if (!(progress.total > 0)) return 0;
  return Math.min(100, Math.round((progress.downloaded * 100) / progress.total));
}

/** The total to show: the release's announced size stands in for an unknown length. */
export function shownTotal(progress: UpdateProgress, release: ReleaseInfo): number {
  return progress.total > 0 ? progress.total : release.fileSize;
}
