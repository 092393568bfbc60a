// The main screen's one toast line: a new message replaces the shown one at once, and each
// call clears the line 2,600 ms later, whatever it holds by then.

export const TOAST_MS = 2600;

export interface ToastState {
  message: string;
  /** Changes with every call, so the same message shown twice springs in again. */
  serial: number;
}

export interface ToastTimers {
  setTimeout(run: () => void, ms: number): unknown;
}

export class ToastLine {
  private state: ToastState | null = null;
  private serial = 0;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly timers: ToastTimers = { setTimeout: (run, ms) => setTimeout(run, ms) }) {}

  current(): ToastState | null {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  show(message: string): void {
    this.state = { message, serial: ++this.serial };
    this.emit();
    this.timers.setTimeout(() => {
      if (this.state === null) return;
      this.state = null;
      this.emit();
    }, TOAST_MS);
  }

  private emit(): void {
    for (const listener of this.listeners) listener();
  }
}
