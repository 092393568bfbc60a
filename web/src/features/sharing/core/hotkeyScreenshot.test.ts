import { describe, expect, it } from 'vitest';
import { flush } from '../../../shared/testing/fakeClock';
import { HotkeyScreenshotFlow } from './hotkeyScreenshot';

type WindowState = 'hidden' | 'minimized' | 'shown';

/** The native window as the capture commands treat it. */
function nativeWindow(initial: WindowState, options: { captureFails?: boolean } = {}) {
  const win = { state: initial as WindowState, recorded: 'shown' as WindowState, duringCapture: [] as WindowState[], composer: [] as File[], warnings: [] as unknown[][] };
  const flow = new HotkeyScreenshotFlow<string>({
    captureScreen: async () => {
      win.recorded = win.state;
      if (win.state === 'shown') win.state = 'hidden';
      win.duringCapture.push(win.state);
      if (options.captureFails) throw new Error('no monitor found');
      return 'iVBORw0KGgo=';
    },
    restorePreScreenshotWindow: async () => void (win.state = win.recorded),
    showWindow: () => void (win.state = 'shown'),
    toCanvas: async (dataUrl) => `canvas:${dataUrl}`,
    afterPaint: (fn) => queueMicrotask(fn),
    openComposer: (file) => void win.composer.push(file),
    now: () => Date.parse('2026-01-02T03:04:05.678Z'),
    warn: (...args) => void win.warnings.push(args),
  });
  return { win, flow };
}

describe('hotkey screenshot window states', () => {
  it.each<WindowState>(['hidden', 'minimized', 'shown'])('from %s: hidden while capturing, shown with the editor, back after cancel', async (start) => {
    const { win, flow } = nativeWindow(start);
    await flow.onHotkey();
    await flush();
    expect(win.duringCapture).toEqual([start === 'shown' ? 'hidden' : start]);
    expect(flow.current()).toEqual({ canvas: 'canvas:data:image/png;base64,iVBORw0KGgo=', dataUrl: 'data:image/png;base64,iVBORw0KGgo=' });
    expect(win.state).toBe('shown');
    await flow.cancel();
    expect(win.state).toBe(start);
    expect(flow.current()).toBeNull();
  });

  it('confirm leaves the window shown with the composer holding a screenshot file', async () => {
    const { win, flow } = nativeWindow('hidden');
    await flow.onHotkey();
    await flush();
    flow.confirm(new Blob([new Uint8Array(5)], { type: 'image/png' }));
    expect(win.state).toBe('shown');
    expect(flow.current()).toBeNull();
    expect(win.composer.map((f) => [f.name, f.type, f.size])).toEqual([['screenshot-2026-01-02T03-04-05.png', 'image/png', 5]]);
  });

  it('a second press while the editor is open keeps the window shown after cancel', async () => {
    const { win, flow } = nativeWindow('hidden');
    await flow.onHotkey();
    await flush();
    await flow.onHotkey();
    await flush();
    await flow.cancel();
    expect(win.state).toBe('shown');
  });

  it('a failed capture opens no editor and puts the window back', async () => {
    const { win, flow } = nativeWindow('minimized', { captureFails: true });
    await flow.onHotkey();
    await flush();
    expect(flow.current()).toBeNull();
    expect(win.state).toBe('minimized');
    expect(win.warnings[0][0]).toBe('[nuvok] captureScreen failed');
  });
});
