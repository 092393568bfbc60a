// The identity backup panel: export with a password, restore from a chosen
// file after a confirmation, and the texts of every failure.
import type { TextKey } from '../../../shared/i18n';
import { ltrRun } from '../../../shared/lib/bidi';
import type { TimerHandle } from '../../../shared/lib/clock';

export type BackupPhase = 'idle' | 'export' | 'restore';

export type PanelMessage = { key: TextKey; values?: Record<string, string> } | { text: string };

export interface BackupState {
  phase: BackupPhase;
  password: string;
  busy: boolean;
  error: PanelMessage | null;
  success: PanelMessage | null;
  /** The chosen file's text, held for the restore. */
  fileText: string | null;
}

export interface RestoreResult {
  oldId: string;
  newId: string;
  changed: boolean;
}

export interface BackupFlowEnv<Payload> {
  exportBackup(password: string): Promise<string>;
  readBackup(fileText: string, password: string): Promise<Payload>;
  applyBackup(payload: Payload): Promise<RestoreResult>;
  /** The warning-style confirmation; true to go on. */
  confirmRestore(): Promise<boolean>;
  reload(): void;
  /** A device ID as shown: groups of seven. */
  formatCode(deviceId: string): string;
  setTimeout(fn: () => void, ms: number): TimerHandle;
}

export const MIN_PASSWORD = 6;
export const RELOAD_AFTER_RESTORE_MS = 1500;

const FAILURE_TEXTS: Record<string, TextKey> = {
  'weak-password': 'backupWeakPassword',
  'no-identity': 'backupNoIdentity',
  'bad-file': 'backupBadFile',
  'not-nuvok-backup': 'backupNotNuvok',
  'wrong-password': 'backupWrongPassword',
};

/** The known codes get their texts; anything else shows its own message, or the bad-file text without one. */
export function backupFailureMessage(error: unknown): PanelMessage {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  const key = FAILURE_TEXTS[message];
  if (key) return { key };
  return message ? { text: message } : { key: 'backupBadFile' };
}

const idle: BackupState = { phase: 'idle', password: '', busy: false, error: null, success: null, fileText: null };

export class BackupFlow<Payload> {
  private state: BackupState = idle;
  private listeners = new Set<() => void>();

  constructor(private readonly env: BackupFlowEnv<Payload>) {}

  get current(): BackupState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  get canExport(): boolean {
    return !this.state.busy && this.state.password.length >= MIN_PASSWORD;
  }

  get canRestore(): boolean {
    return !this.state.busy && this.state.password.length > 0 && this.state.fileText !== null;
  }

  startExport(): void {
    this.set({ phase: 'export', error: null, success: null });
  }

  cancel(): void {
    if (!this.state.busy) this.set(idle);
  }

  setPassword(password: string): void {
    this.set({ password });
  }

  async confirmExport(): Promise<void> {
    if (!this.canExport) return;
    this.set({ busy: true, error: null, success: null });
    try {
      await this.env.exportBackup(this.state.password);
      this.set({ busy: false, phase: 'idle', password: '', success: { key: 'backupExportedToast' } });
    } catch (error) {
      this.set({ busy: false, error: backupFailureMessage(error) });
    }
  }

  /** A file was chosen: its text is kept for the restore; `null` when it could not be read. */
  fileChosen(text: string | null): void {
    if (text === null) {
      this.set({ error: { key: 'backupBadFile' }, success: null });
      return;
    }
    this.set({ phase: 'restore', fileText: text, error: null, success: null });
  }

  async confirmRestore(): Promise<void> {
    const { fileText, password } = this.state;
    if (!this.canRestore || fileText === null) return;
    this.set({ busy: true, error: null, success: null });
    try {
      const payload = await this.env.readBackup(fileText, password);
      if (!(await this.env.confirmRestore())) {
        this.set({ busy: false });
        return;
      }
      const result = await this.env.applyBackup(payload);
      const success: PanelMessage = result.changed
        ? { key: 'backupRestoredChanged', values: { old: ltrRun(this.env.formatCode(result.oldId)), new: ltrRun(this.env.formatCode(result.newId)) } }
        : { key: 'backupRestoredSame' };
      // The buttons stay disabled until the page reloads.
      this.set({ success });
      this.env.setTimeout(() => this.env.reload(), RELOAD_AFTER_RESTORE_MS);
    } catch (error) {
      this.set({ busy: false, error: backupFailureMessage(error) });
    }
  }

  private set(patch: Partial<BackupState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }
}
