// The screenshot hotkey: capture, the editor over the whole window, and back.
import { screenshotFileName } from './fileNames';

export interface HotkeyShot<Canvas> {
  canvas: Canvas;
  dataUrl: string;
}

export interface HotkeyFlowDeps<Canvas> {
  captureScreen(): Promise<string>;
  restorePreScreenshotWindow(): Promise<void>;
  showWindow(): void;
  /** Decodes a PNG data URL onto a canvas of its natural size. */
  toCanvas(dataUrl: string): Promise<Canvas>;
  /** Runs `fn` after the editor has been drawn. */
  afterPaint(fn: () => void): void;
  /** Hands the cut-out to the composer, which opens with it. */
  openComposer(file: File): void;
  now(): number;
  warn(...args: unknown[]): void;
}

/** Owns the hotkey screenshot waiting in the editor; none while no editor is open. */
export class HotkeyScreenshotFlow<Canvas> {
  private shot: HotkeyShot<Canvas> | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: HotkeyFlowDeps<Canvas>) {}

  current = (): HotkeyShot<Canvas> | null => this.shot;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  /** One hotkey press. A press while the editor is open replaces its screenshot. */
  async onHotkey(): Promise<void> {
    let dataUrl: string;
    let canvas: Canvas;
    try {
      dataUrl = `data:image/png;base64,${await this.deps.captureScreen()}`;
      canvas = await this.deps.toCanvas(dataUrl);
    } catch (error) {
      this.deps.warn('[nuvok] captureScreen failed', error);
      await this.restore();
      return;
    }
    this.set({ canvas, dataUrl });
    this.deps.afterPaint(() => this.deps.showWindow());
  }

  /** The editor's cut-out: the composer opens with it as a screenshot file; the window stays shown. */
  confirm(blob: Blob): void {
    const file = new File([blob], screenshotFileName(this.deps.now()), { type: 'image/png' });
    this.set(null);
    this.deps.openComposer(file);
  }

  /** The window goes back to how the capture found it. */
  async cancel(): Promise<void> {
    await this.restore();
    this.set(null);
  }

  private async restore(): Promise<void> {
    try {
      await this.deps.restorePreScreenshotWindow();
    } catch (error) {
      this.deps.warn('[nuvok] restorePreScreenshotWindow failed', error);
    }
  }

  private set(shot: HotkeyShot<Canvas> | null): void {
    this.shot = shot;
    for (const listener of [...this.listeners]) listener();
  }
}
