import { describe, expect, it } from 'vitest';
import { RecordingLogger } from '../../../shared/testing/recordingLogger';
import { applySenderBitrate, planRemoteBitrate, probeNetworkPath, type NetworkPath } from './bitrate';
import type { Quality } from './quality';
import { FakeSender, FakeTrack } from './testing/fakeRemoteRtc';

describe('planRemoteBitrate', () => {
  it.each<[Quality, NetworkPath, number, number, number, number]>([
    ['low', 'lan', 0, 2_000_000, 900_000, 1280],
    ['medium', 'lan', 0, 6_000_000, 2_700_000, 1920],
    ['high', 'lan', 1_000_000, 12_000_000, 5_400_000, 0],
    ['low', 'wan', 800_000, 1_500_000, 500_000, 1280],
    ['medium', 'wan', 0, 3_000_000, 500_000, 1920],
    ['high', 'wan', 2_000_000, 1_600_000, 500_000, 0],
    ['low', 'turn', 0, 1_200_000, 400_000, 1280],
    ['medium', 'turn', 1_000_000, 700_000, 400_000, 1280],
    ['high', 'turn', 0, 3_500_000, 400_000, 1600],
  ])('%s over %s with %i bit/s available', (quality, path, available, max, min, cap) => {
    expect(planRemoteBitrate(quality, path, available)).toEqual({ maxBitrate: max, minBitrate: min, capWidth: cap });
  });
});

const pair = (local: string, remote: string, rtt?: number, extra: Record<string, unknown> = {}) => [
  { id: 'T', type: 'transport', selectedCandidatePairId: 'P' },
  { id: 'P', type: 'candidate-pair', localCandidateId: 'L', remoteCandidateId: 'R', currentRoundTripTime: rtt, ...extra },
  { id: 'L', type: 'local-candidate', candidateType: local },
  { id: 'R', type: 'remote-candidate', candidateType: remote },
];
const statsOf = (reports: Array<Record<string, unknown>>) => ({
  getStats: async () => new Map(reports.map((r) => [r.id as string, r])),
});

describe('probeNetworkPath', () => {
  it.each<[string, Array<Record<string, unknown>>, NetworkPath, number]>([
    ['one relay candidate at 5 ms', pair('relay', 'host', 0.005), 'turn', 5],
    ['two host candidates at 80 ms', pair('host', 'host', 0.08), 'lan', 80],
    ['reflexive at 20 ms', pair('srflx', 'srflx', 0.02), 'lan', 20],
    ['reflexive at 31 ms', pair('srflx', 'srflx', 0.031), 'wan', 31],
    ['reflexive, RTT unknown', pair('srflx', 'prflx'), 'wan', 0],
    ['no statistics', [], 'wan', 0],
  ])('%s', async (_name, reports, path, rttMs) => {
    expect(await probeNetworkPath(statsOf(reports))).toMatchObject({ path, rttMs });
  });

  it('falls back to a succeeded pair without a transport report and reads the capacity', async () => {
    const reports = pair('host', 'srflx', 0.1, { state: 'succeeded', availableOutgoingBitrate: 2_500_000 }).slice(1);
    expect(await probeNetworkPath(statsOf(reports))).toEqual({ path: 'wan', rttMs: 100, availableBps: 2_500_000 });
  });
});

describe('applySenderBitrate', () => {
  const connection = (sender: FakeSender) => ({ getSenders: () => [new FakeSender(new FakeTrack('audio')), sender] });

  it.each<[string, number, Quality, { capWidth?: number } | undefined, number]>([
    ['a 2560 px track with cap 1280', 2560, 'medium', { capWidth: 1280 }, 2],
    ['a 1280 px track with cap 1280', 1280, 'medium', { capWidth: 1280 }, 1],
    ['a track of unknown width', 0, 'low', undefined, 1],
    ['high without limits caps at 1920', 3840, 'high', undefined, 2],
    ['cap 0 does not cap', 3840, 'high', { capWidth: 0 }, 1],
  ])('%s', async (_name, width, quality, limits, scale) => {
    const sender = new FakeSender(new FakeTrack('video', width));
    await applySenderBitrate(connection(sender), 3_000_000, quality, limits, new RecordingLogger());
    expect(sender.parameters.encodings![0]).toMatchObject({ maxBitrate: 3_000_000, minBitrate: 1_350_000, maxFramerate: 30, scaleResolutionDownBy: scale });
    expect(sender.parameters.degradationPreference).toBe('maintain-framerate');
  });

  it('retries a refused write once with fresh parameters and without the Chromium extras', async () => {
    const sender = new FakeSender(new FakeTrack('video'));
    sender.refusals = 1;
    const logger = new RecordingLogger();
    await applySenderBitrate(connection(sender), 2_000_000, 'low', { minBitrate: 500_000 }, logger);
    expect(sender.writes).toHaveLength(2);
    expect(sender.writes[0].encodings![0]).toMatchObject({ minBitrate: 500_000, priority: 'high', networkPriority: 'high' });
    expect(sender.writes[1].encodings![0]).not.toHaveProperty('minBitrate');
    expect(sender.writes[1].encodings![0]).not.toHaveProperty('priority');
    expect(sender.parameters.encodings![0].maxBitrate).toBe(2_000_000);
    expect(logger.has('retrying without Chromium extras', 'warn')).toBe(true);
  });

  it('keeps the previous parameters after a second refusal, and warns without a video sender', async () => {
    const sender = new FakeSender(new FakeTrack('video'));
    sender.refusals = 2;
    const logger = new RecordingLogger();
    await applySenderBitrate(connection(sender), 2_000_000, 'low', undefined, logger);
    expect(sender.parameters).toEqual({ encodings: [{}] });
    expect(logger.has('[remote] setParameters FAILED:', 'warn')).toBe(true);
    await applySenderBitrate({ getSenders: () => [] }, 1, 'low', undefined, logger);
    expect(logger.has('no video sender found')).toBe(true);
  });
});
