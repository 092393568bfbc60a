// The controller's browser reports a double click as two clicks and then a
// "dblclick"; the host's input service clicks twice more for a "dblclick".
// A "dblclick" that follows two full clicks of the same button is dropped.

const CLICK_WINDOW_MS = 800;

export class DoubleClickFilter {
  private button: string | null = null;
  private clicks: number[] = [];
  private pressed = false;

  constructor(private readonly now: () => number) {}

  /** Answers whether the event is to be applied. */
  accept(eventType: string, button: string | undefined): boolean {
    const name = button ?? 'left';
    const at = this.now();
    if (eventType === 'mousedown') {
      if (name !== this.button) this.clicks = [];
      this.button = name;
      this.pressed = true;
      return true;
    }
    if (eventType === 'mouseup') {
      if (this.pressed && name === this.button) this.clicks.push(at);
      this.pressed = false;
      return true;
    }
    if (eventType === 'dblclick') {
      const recent = this.clicks.filter((t) => at - t <= CLICK_WINDOW_MS);
      const duplicate = name === this.button && recent.length >= 2;
      this.clicks = [];
      return !duplicate;
    }
    return true;
  }
}
