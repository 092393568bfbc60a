import type { ModalIconTheme } from './Modal';

export interface ConfirmOptions {
  /** Line breaks are shown. */
  message: string;
  title?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  iconTheme?: ModalIconTheme;
}

export interface ConfirmRequest {
  options: ConfirmOptions;
  open: boolean;
}

/**
 * Holds at most one confirmation. Each request is answered exactly once; a newer request
 * replaces an unanswered one, which is then answered false so its caller never hangs.
 */
export class ConfirmController {
  private request: ConfirmRequest | null = null;
  private answerPending: ((value: boolean) => void) | null = null;
  private listeners = new Set<() => void>();

  current(): ConfirmRequest | null {
    return this.request;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  ask(options: ConfirmOptions): Promise<boolean> {
    this.settle(false);
    return new Promise<boolean>((resolve) => {
      this.answerPending = resolve;
      this.request = { options, open: true };
      this.emit();
    });
  }

  /** Closes the dialog with an answer; does nothing when no request is open. */
  answer(value: boolean): void {
    if (!this.request?.open) return;
    this.settle(value);
    // keep the options while the dialog animates out
    this.request = { ...this.request, open: false };
    this.emit();
  }

  private settle(value: boolean): void {
    const answer = this.answerPending;
    this.answerPending = null;
    answer?.(value);
  }

  private emit(): void {
    for (const listener of this.listeners) listener();
  }
}
