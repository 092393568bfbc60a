// The host's encoder plan: quality and network path in, sender limits out.
import type { Logger } from '../../../shared/lib/logger';
import { qualityBitrates, type Quality } from './quality';
import type { SendParameters, SenderLike, StatsReportLike } from './rtcTypes';

export type NetworkPath = 'lan' | 'wan' | 'turn';

export interface BitratePlan {
  maxBitrate: number;
  minBitrate: number;
  /** 0: no width limit. */
  capWidth: number;
}

export interface PathProbe {
  path: NetworkPath;
  rttMs: number;
  availableBps: number;
}

const CEILINGS: Record<'turn' | 'wan', Record<Quality, number>> = {
  turn: { low: 1_200_000, medium: 2_500_000, high: 3_500_000 },
  wan: { low: 1_500_000, medium: 3_000_000, high: 4_500_000 },
};

function defaultCap(quality: Quality): number {
  return quality === 'low' ? 1280 : quality === 'medium' ? 1920 : 0;
}

export function planRemoteBitrate(quality: Quality, path: NetworkPath | string, availableBps = 0): BitratePlan {
  const target = qualityBitrates[quality];
  if (path === 'lan') return { maxBitrate: target, minBitrate: Math.round(target * 0.45), capWidth: defaultCap(quality) };
  const turn = path === 'turn';
  let maxBitrate = Math.min(target, CEILINGS[turn ? 'turn' : 'wan'][quality]);
  if (availableBps > 800_000) maxBitrate = Math.min(maxBitrate, Math.round(availableBps * (turn ? 0.7 : 0.8)));
  const capWidth = turn ? (quality === 'high' ? 1600 : 1280) : defaultCap(quality);
  return { maxBitrate, minBitrate: turn ? 400_000 : 500_000, capWidth };
}

type Report = Record<string, unknown> & { id?: string; type?: string };

/** Classifies the selected candidate pair of the connection: relay, local or wide-area. */
export async function probeNetworkPath(pc: { getStats(): Promise<StatsReportLike> }): Promise<PathProbe> {
  const stats = await pc.getStats();
  const byId = new Map<string, Report>();
  const all: Report[] = [];
  stats.forEach((entry, key) => {
    const report = entry as Report;
    const id = (report.id as string | undefined) ?? key;
    if (id) byId.set(id, report);
    all.push(report);
  });
  let pair: Report | undefined;
  for (const report of all) {
    if (report.type === 'transport' && typeof report.selectedCandidatePairId === 'string') {
      const selected = byId.get(report.selectedCandidatePairId);
      if (selected) pair = selected;
    }
  }
  if (!pair) {
    for (const report of all) {
      if (report.type === 'candidate-pair' && (report.nominated || report.selected || report.state === 'succeeded')) pair = report;
    }
  }
  const rtt = typeof pair?.currentRoundTripTime === 'number' ? pair.currentRoundTripTime : NaN;
  const rttMs = Number.isFinite(rtt) ? Math.round(rtt * 1000) : 0;
  const available = Number(pair?.availableOutgoingBitrate);
  const availableBps = pair && Number.isFinite(available) ? available : 0;
  const local = pair ? byId.get(pair.localCandidateId as string)?.candidateType : undefined;
  const remote = pair ? byId.get(pair.remoteCandidateId as string)?.candidateType : undefined;
  let path: NetworkPath = 'wan';
  if (local === 'relay' || remote === 'relay') path = 'turn';
  else if ((local === 'host' && remote === 'host') || (rttMs > 0 && rttMs <= 30)) path = 'lan';
  return { path, rttMs, availableBps };
}

export interface SenderLimits {
  minBitrate?: number;
  capWidth?: number;
}

/** Writes to one sender run one after the other: the platform takes a write only after a fresh read. */
const pendingWrites = new WeakMap<SenderLike, Promise<void>>();

/** Writes the plan into the first video sender; a refusal is retried once without the Chromium-only entries. */
export function applySenderBitrate(
  pc: { getSenders(): SenderLike[] },
  maxBitrate: number,
  quality: Quality = 'medium',
  limits: SenderLimits | undefined,
  logger: Logger,
): Promise<void> {
  const sender = pc.getSenders().find((s) => s.track?.kind === 'video');
  if (!sender) {
    logger.warn('[remote] applySenderBitrate: no video sender found');
    return Promise.resolve();
  }
  const cap = limits?.capWidth !== undefined ? limits.capWidth : quality === 'low' ? 1280 : 1920;
  let scale = 1;
  if (cap > 0) {
    const width = sender.track?.getSettings?.().width || cap;
    if (width > cap) {
      scale = width / cap;
      logger.info(`[remote] scaleResolutionDownBy=${scale.toFixed(2)}`, width, cap);
    }
  }
  // The platform wants fresh parameters from getParameters before every write, the retry included.
  const build = (withExtras: boolean): SendParameters => {
    const parameters = sender.getParameters();
    if (!parameters.encodings || parameters.encodings.length === 0) parameters.encodings = [{}];
    const encoding = parameters.encodings[0];
    encoding.maxBitrate = maxBitrate;
    encoding.maxFramerate = 30;
    encoding.active = true;
    encoding.scaleResolutionDownBy = scale;
    if (withExtras) {
      encoding.minBitrate = limits?.minBitrate ?? Math.round(maxBitrate * 0.45);
      encoding.priority = 'high';
      encoding.networkPriority = 'high';
    } else {
      delete encoding.minBitrate;
      delete encoding.priority;
      delete encoding.networkPriority;
    }
    parameters.degradationPreference = 'maintain-framerate';
    return parameters;
  };
  const write = (): Promise<void> => {
    let first: Promise<void>;
    try {
      first = sender.setParameters(build(true));
    } catch (error) {
      first = Promise.reject(error);
    }
    return first.catch((error: unknown) => {
    logger.warn('[remote] setParameters failed, retrying without Chromium extras:', error);
    return Promise.resolve()
      .then(() => sender.setParameters(build(false)))
      .catch((second: unknown) => {
        logger.warn('[remote] setParameters FAILED:', second);
      });
    });
  };
  const queued = (pendingWrites.get(sender) ?? Promise.resolve()).then(write);
  pendingWrites.set(sender, queued);
  return queued;
}
