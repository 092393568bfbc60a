// One- and two-finger touch gestures on the viewer, turned into input messages.
import type { RemoteInputRecord } from '../../../platform/hostBridge';

export interface TouchPoint {
  x: number;
  y: number;
  /** CSS pixels on screen, for the pinch distance. */
  clientX: number;
  clientY: number;
}

const DOUBLE_TAP_MS = 300;
const PINCH_STEP_PX = 5;

export class TouchGestures {
  private startDist = 0;
  private lastTapTime = 0;
  private lastX = 0;
  private lastY = 0;

  constructor(private readonly now: () => number) {}

  start(points: readonly TouchPoint[]): RemoteInputRecord[] {
    if (points.length === 1) {
      const [p] = points;
      this.lastX = p.x;
      this.lastY = p.y;
      const out: RemoteInputRecord[] = [];
      const at = this.now();
      if (this.lastTapTime > 0 && at - this.lastTapTime < DOUBLE_TAP_MS) {
        out.push({ event_type: 'dblclick', button: 'left', x: p.x, y: p.y });
        this.lastTapTime = 0;
      } else {
        this.lastTapTime = at;
      }
      out.push({ event_type: 'mousedown', button: 'left', x: p.x, y: p.y });
      return out;
    }
    if (points.length === 2) this.startDist = distance(points[0], points[1]);
    return [];
  }

  move(points: readonly TouchPoint[]): RemoteInputRecord[] {
    if (points.length === 1) {
      const [p] = points;
      this.lastX = p.x;
      this.lastY = p.y;
      return [{ event_type: 'mousemove', x: p.x, y: p.y }];
    }
    if (points.length === 2) {
      const current = distance(points[0], points[1]);
      const decrease = this.startDist - current;
      if (Math.abs(decrease) > PINCH_STEP_PX) {
        this.startDist = current;
        return [{ event_type: 'wheel', x: decrease, y: 0, posX: this.lastX, posY: this.lastY }];
      }
    }
    return [];
  }

  end(): RemoteInputRecord[] {
    return [{ event_type: 'mouseup', button: 'left', x: this.lastX, y: this.lastY }];
  }
}

function distance(a: TouchPoint, b: TouchPoint): number {
  return Math.hypot(a.clientX - b.clientX, a.clientY - b.clientY);
}
