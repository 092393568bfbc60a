// The folder settings form: what each control changes, and when it saves.
import type { Clock, TimerHandle } from '../../../shared/lib/clock';
import {
  AUTO_DELETE_PRESETS,
  TRASH_PRESETS,
  autoDeleteChoiceOf,
  autoDeleteDaysText,
  daysTextToSeconds,
  trashChoiceOf,
  trashDaysFromChoice,
  trashDaysText,
  type AutoDeleteChoice,
  type TrashChoice,
} from './retentionChoices';
import type { FolderLocalView, FolderSettingsRecord, SyncMode } from './types';

export const SAVED_FLASH_MS = 1_400;

export interface SettingsFormState {
  mode: SyncMode;
  localPath: string;
  autoChoice: AutoDeleteChoice;
  autoText: string;
  trashChoice: TrashChoice;
  trashText: string;
}

export function formFromLocal(local: FolderLocalView | null): SettingsFormState {
  return {
    mode: local?.mode ?? 'send_receive',
    localPath: local?.localPath ?? '',
    autoChoice: autoDeleteChoiceOf(local?.autoDeleteSeconds),
    autoText: autoDeleteDaysText(local?.autoDeleteSeconds),
    trashChoice: trashChoiceOf(local?.trashRetentionDays),
    trashText: trashDaysText(local?.trashRetentionDays),
  };
}

export function settingsRecordOf(state: SettingsFormState): FolderSettingsRecord {
  const autoDeleteSeconds =
    state.autoChoice === 'never'
      ? null
      : state.autoChoice === 'custom'
        ? daysTextToSeconds(state.autoText)
        : AUTO_DELETE_PRESETS[state.autoChoice];
  return {
    mode: state.mode,
    localPath: state.localPath,
    autoDeleteSeconds,
    trashRetentionDays: trashDaysFromChoice(state.trashChoice, state.trashText),
  };
}

/** Days text a preset puts into the custom field; `custom` leaves the field as it is. */
function autoTextFor(choice: AutoDeleteChoice, current: string): string {
  if (choice === 'custom') return current;
  if (choice === 'never') return '';
  return autoDeleteDaysText(AUTO_DELETE_PRESETS[choice]);
}

function trashTextFor(choice: TrashChoice, current: string): string {
  if (choice === 'custom') return current;
  if (choice === 'off' || choice === 'forever') return '';
  return String(TRASH_PRESETS[choice]);
}

export interface SettingsFormDeps {
  save(record: FolderSettingsRecord): Promise<void>;
  clock: Clock;
}

/**
 * Holds one folder's form. Choices save at once; typed texts save when their
 * field is left, the local path only when it differs from the last loaded one.
 */
export class FolderSettingsForm {
  state: SettingsFormState = formFromLocal(null);
  savedVisible = false;
  private loadedPath = '';
  private flashTimer: TimerHandle | null = null;
  private listeners = new Set<() => void>();
  private version = 0;

  constructor(private readonly deps: SettingsFormDeps) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  snapshot = (): number => this.version;

  load(local: FolderLocalView | null): void {
    this.state = formFromLocal(local);
    this.loadedPath = this.state.localPath;
    this.changed();
  }

  setMode(mode: SyncMode): Promise<void> {
    this.update({ mode });
    return this.persist();
  }

  typePath(localPath: string): void {
    this.update({ localPath });
  }

  /** Saves a changed path once; a refused save lets the next leave try again. */
  async leavePath(): Promise<void> {
    const typed = this.state.localPath;
    if (typed === this.loadedPath) return;
    const before = this.loadedPath;
    this.loadedPath = typed;
    try {
      await this.persist();
    } catch (error) {
      if (this.loadedPath === typed) this.loadedPath = before;
      throw error;
    }
  }

  /** A folder chosen in the picker: into the field and saved at once (`always`: even when it is the path already saved). */
  pickedPath(localPath: string, always = false): Promise<void> {
    this.update({ localPath });
    if (!always) return this.leavePath();
    this.loadedPath = localPath;
    return this.persist();
  }

  chooseAutoDelete(choice: AutoDeleteChoice): Promise<void> {
    this.update({ autoChoice: choice, autoText: autoTextFor(choice, this.state.autoText) });
    return this.persist();
  }

  typeAutoDays(text: string): void {
    this.update({ autoText: text, autoChoice: text.trim() === '' ? 'never' : 'custom' });
  }

  leaveAutoDays(): Promise<void> {
    return this.persist();
  }

  chooseTrash(choice: TrashChoice): Promise<void> {
    this.update({ trashChoice: choice, trashText: trashTextFor(choice, this.state.trashText) });
    return this.persist();
  }

  typeTrashDays(text: string): void {
    this.update({ trashText: text, trashChoice: text.trim() === '' ? 'off' : 'custom' });
  }

  leaveTrashDays(): Promise<void> {
    return this.persist();
  }

  /** Saves the form as it stands; a failure reaches the caller. */
  async persist(): Promise<void> {
    await this.deps.save(settingsRecordOf(this.state));
    this.flashSaved();
  }

  dispose(): void {
    if (this.flashTimer !== null) this.deps.clock.clearTimeout(this.flashTimer);
    this.flashTimer = null;
    this.listeners.clear();
  }

  private flashSaved(): void {
    if (this.flashTimer !== null) this.deps.clock.clearTimeout(this.flashTimer);
    this.savedVisible = true;
    this.changed();
    this.flashTimer = this.deps.clock.setTimeout(() => {
      this.flashTimer = null;
      this.savedVisible = false;
      this.changed();
    }, SAVED_FLASH_MS);
  }

  private update(patch: Partial<SettingsFormState>): void {
    this.state = { ...this.state, ...patch };
    this.changed();
  }

  private changed(): void {
    this.version += 1;
    this.listeners.forEach((l) => l());
  }
}
