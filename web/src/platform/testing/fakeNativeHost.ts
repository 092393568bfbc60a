import type { NativeHost } from '../desktop/nativeHost';

interface Registration {
  event: string;
  handler: (payload: unknown) => void;
  active: boolean;
}

/** An in-memory stand-in for the shell's page API. */
export class FakeNativeHost implements NativeHost {
  readonly calls: Array<{ command: string; args: Record<string, unknown> | undefined }> = [];
  readonly registrations: Registration[] = [];
  replies = new Map<string, (args: Record<string, unknown> | undefined) => unknown>();
  /** When set, registrations wait until `completeRegistrations` is called. */
  holdRegistrations = false;
  failRegistrations: unknown = null;
  private held: Array<() => void> = [];

  invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
    this.calls.push({ command, args });
    const reply = this.replies.get(command);
    try {
      return Promise.resolve((reply ? reply(args) : null) as T);
    } catch (error) {
      return Promise.reject(error);
    }
  }

  listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
    if (this.failRegistrations !== null) return Promise.reject(this.failRegistrations);
    const registration: Registration = { event, handler: handler as (p: unknown) => void, active: true };
    const unlisten = () => {
      registration.active = false;
    };
    if (!this.holdRegistrations) {
      this.registrations.push(registration);
      return Promise.resolve(unlisten);
    }
    return new Promise((resolve) => {
      this.held.push(() => {
        this.registrations.push(registration);
        resolve(unlisten);
      });
    });
  }

  frameUrl(after: number | bigint | string): string {
    return `http://127.0.0.1/frame?after=${after}`;
  }

  completeRegistrations(): void {
    const held = this.held;
    this.held = [];
    held.forEach((complete) => complete());
  }

  emit(event: string, payload?: unknown): void {
    for (const r of this.registrations) if (r.active && r.event === event) r.handler(payload);
  }

  activeListeners(event: string): number {
    return this.registrations.filter((r) => r.active && r.event === event).length;
  }
}

/** Lets pending promise callbacks run. */
export async function flushPromises(): Promise<void> {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}
