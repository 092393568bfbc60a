// Whether the coordination server answers: checked now, every few seconds, and
// when the browser says it is back online; going offline says so at once.
import type { TimerHandle } from '../../../../shared/lib/clock';
import type { SessionDeps } from './sessionDeps';

export const HEALTH_INTERVAL_MS = 10_000;

export class HealthWatch {
  private timer: TimerHandle | undefined;
  private stopConnectivity: (() => void) | undefined;

  constructor(
    private readonly deps: Pick<SessionDeps, 'checkHealth' | 'clock' | 'onConnectivity'>,
    private readonly report: (connected: boolean) => void,
  ) {}

  start(): void {
    this.stop();
    const check = () => void this.deps.checkHealth().then(this.report);
    check();
    this.timer = this.deps.clock.setInterval(check, HEALTH_INTERVAL_MS);
    this.stopConnectivity = this.deps.onConnectivity?.((online) => {
      if (online) check();
      else this.report(false);
    });
  }

  stop(): void {
    if (this.timer !== undefined) this.deps.clock.clearInterval(this.timer);
    this.timer = undefined;
    this.stopConnectivity?.();
    this.stopConnectivity = undefined;
  }
}
