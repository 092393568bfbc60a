// Turns the viewer's local pointer, wheel, touch and key events into input
// messages: rate-limited where the mouse floods, nothing while locked, and
// every key still held released when the viewer locks or loses focus.
import type { RemoteInputRecord } from '../../../platform/hostBridge';
import { HeldKeys, type KeyRecord } from './heldKeys';
import type { ButtonName } from './pointer';
import { RateLimiter } from './rateLimiter';
import { TouchGestures, type TouchPoint } from './touch';
import { wheelPixels } from './wheel';

export interface Fraction {
  x: number;
  y: number;
}

export class ViewerInput {
  private readonly limiter: RateLimiter;
  private readonly held = new HeldKeys();
  private readonly touch: TouchGestures;

  constructor(
    /** Sends one message; false when it could not leave (no open channel). */
    private readonly send: (message: RemoteInputRecord) => boolean,
    now: () => number,
    private readonly locked: () => boolean,
  ) {
    this.limiter = new RateLimiter(now);
    this.touch = new TouchGestures(now);
  }

  private out(message: RemoteInputRecord, limited: boolean): boolean {
    if (this.locked()) return false;
    if (limited && !this.limiter.take()) return false;
    return this.send(message);
  }

  move(at: Fraction): void {
    this.out({ event_type: 'mousemove', x: at.x, y: at.y }, true);
  }

  press(button: ButtonName, at: Fraction): void {
    this.out({ event_type: 'mousedown', button, x: at.x, y: at.y }, false);
  }

  release(button: ButtonName, at: Fraction): void {
    this.out({ event_type: 'mouseup', button, x: at.x, y: at.y }, false);
  }

  doubleClick(button: ButtonName, at: Fraction): void {
    this.out({ event_type: 'dblclick', button, x: at.x, y: at.y }, true);
  }

  /** Wheel deltas go out in CSS pixels, whatever unit the event used. */
  wheel(deltaX: number, deltaY: number, deltaMode: number, at: Fraction): void {
    this.out({ event_type: 'wheel', x: wheelPixels(deltaY, deltaMode), y: wheelPixels(deltaX, deltaMode), posX: at.x, posY: at.y }, true);
  }

  /** Answers whether the key went to the remote side (then the page must not act on it). */
  key(kind: 'keydown' | 'keyup', record: KeyRecord): boolean {
    if (!this.out({ event_type: kind, key: record.key, code: record.code }, false)) return false;
    if (kind === 'keydown') this.held.down(record);
    else this.held.up(record);
    return true;
  }

  /** Lets go of every key the remote side still holds down (lock, blur, close). */
  releaseHeldKeys(): void {
    for (const record of this.held.drain()) this.send({ event_type: 'keyup', key: record.key, code: record.code });
  }

  touchStart(points: readonly TouchPoint[]): void {
    for (const message of this.touch.start(points)) this.out(message, false);
  }

  touchMove(points: readonly TouchPoint[]): void {
    for (const message of this.touch.move(points)) this.out(message, false);
  }

  touchEnd(): void {
    for (const message of this.touch.end()) this.out(message, false);
  }
}
