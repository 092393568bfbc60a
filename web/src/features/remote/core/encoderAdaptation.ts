// One re-plan of the host's encoder from the measured network path.
import type { Logger } from '../../../shared/lib/logger';
import { applySenderBitrate, planRemoteBitrate, probeNetworkPath, type NetworkPath } from './bitrate';
import type { Quality } from './quality';
import type { SenderLike, StatsReportLike } from './rtcTypes';

export interface AdaptationTarget {
  /** False once the session this run belongs to is gone or replaced. */
  isCurrent(): boolean;
  quality(): Quality | undefined;
  setPath(path: NetworkPath): void;
  logger: Logger;
}

type Connection = { getStats(): Promise<StatsReportLike>; getSenders(): SenderLike[] };

export async function adaptEncoderOnce(pc: Connection, target: AdaptationTarget): Promise<void> {
  if (!target.isCurrent()) return;
  try {
    const probe = await probeNetworkPath(pc);
    if (!target.isCurrent()) return;
    target.setPath(probe.path);
    const quality = target.quality() ?? 'medium';
    const plan = planRemoteBitrate(quality, probe.path, probe.availableBps);
    await applySenderBitrate(pc, plan.maxBitrate, quality, { minBitrate: plan.minBitrate, capWidth: plan.capWidth }, target.logger);
  } catch (error) {
    target.logger.warn('[remote] adapt encoder failed:', error);
    if (!target.isCurrent()) return;
    const quality = target.quality() ?? 'medium';
    const plan = planRemoteBitrate(quality, 'wan', 0);
    await applySenderBitrate(pc, plan.maxBitrate, quality, { minBitrate: plan.minBitrate, capWidth: plan.capWidth }, target.logger).catch(() => undefined);
  }
}
