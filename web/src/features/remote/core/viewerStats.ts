// The viewer's statistics from one sample of the connection's reports.
import type { StatsReportLike } from './rtcTypes';

export interface ViewerStats {
  fps: number;
  latency: number;
  bitrate: number;
  resolution: string;
  codec: string;
}

export interface StatsCounters {
  bytesReceived: number;
  framesDecoded: number;
  timestamp: number;
}

export const emptyStats: ViewerStats = { fps: 0, latency: 0, bitrate: 0, resolution: '', codec: '' };
export const emptyCounters: StatsCounters = { bytesReceived: 0, framesDecoded: 0, timestamp: 0 };

type Report = Record<string, unknown>;

export function sampleStats(reports: StatsReportLike, previous: StatsCounters, shown: ViewerStats, now: number): { stats: ViewerStats; counters: StatsCounters } {
  const all: Report[] = [];
  reports.forEach((report) => all.push(report));
  const stats: ViewerStats = { ...shown };
  let bytes = previous.bytesReceived;
  let frames = previous.framesDecoded;
  let timestamp = now;
  let codecId: string | undefined;
  let reportedFps = 0;
  let resolution = '';
  for (const r of all) {
    if (r.type === 'inbound-rtp' && (r.kind === 'video' || r.mediaType === 'video')) {
      const fps = Number(r.framesPerSecond);
      reportedFps = Number.isFinite(fps) ? fps : 0;
      bytes = Number(r.bytesReceived) || 0;
      frames = Number(r.framesDecoded) || 0;
      timestamp = typeof r.timestamp === 'number' ? r.timestamp : now;
      codecId = typeof r.codecId === 'string' ? r.codecId : undefined;
      if (r.frameWidth) resolution = `${r.frameWidth}×${r.frameHeight}`;
    }
  }
  for (const r of all) {
    if (r.type === 'candidate-pair' && (r.state === 'succeeded' || r.nominated) && typeof r.currentRoundTripTime === 'number') {
      stats.latency = Math.round(r.currentRoundTripTime * 1000);
    }
    if (r.type === 'track' && r.frameWidth && !resolution) resolution = `${r.frameWidth}×${r.frameHeight}`;
  }
  let codec = '';
  for (const r of all) {
    if (r.type !== 'codec' || typeof r.mimeType !== 'string') continue;
    const name = r.mimeType.split('/')[1] ?? '';
    if (codecId && r.id === codecId) {
      codec = name;
      break;
    }
    if (!codec && r.mimeType.startsWith('video/') && name.toLowerCase() !== 'rtx') codec = name;
  }
  stats.fps = reportedFps;
  stats.resolution = resolution;
  stats.codec = codec;
  const seconds = previous.timestamp > 0 && timestamp > previous.timestamp ? (timestamp - previous.timestamp) / 1000 : 0;
  if (seconds > 0) {
    if (previous.bytesReceived > 0 && bytes >= previous.bytesReceived) stats.bitrate = Math.round(((bytes - previous.bytesReceived) * 8) / seconds);
    if (reportedFps <= 0) stats.fps = Math.round(((frames - previous.framesDecoded) / seconds) * 10) / 10;
  }
  return { stats, counters: { bytesReceived: bytes, framesDecoded: frames, timestamp } };
}
