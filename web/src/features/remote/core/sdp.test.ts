import { describe, expect, it } from 'vitest';
import { RecordingLogger } from '../../../shared/testing/recordingLogger';
import { forceH264First, mungeSdpBitrate, orderVideoCodecs, preferVideoCodecs } from './sdp';
import { sdpFixtures } from './testing/sdpFixtures';

const lines = (sdp: string) => sdp.split('\r\n');

describe('forceH264First', () => {
  it('puts the H.264 payload types first and keeps the first three fields', () => {
    const sdp = ['v=0', 'm=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103', 'a=rtpmap:96 VP8/90000', 'a=rtpmap:102 h264/90000', 'a=rtpmap:103 H264/90000'].join('\r\n');
    expect(lines(forceH264First(sdp))[1]).toBe('m=video 9 UDP/TLS/RTP/SAVPF 102 103 96 97');
  });

  it.each([
    ['no video section', 'v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=rtpmap:111 opus/48000/2'],
    ['no H.264', 'v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 VP8/90000'],
  ])('passes an SDP with %s unchanged', (_name, sdp) => {
    expect(forceH264First(sdp)).toBe(sdp);
  });
});

describe('mungeSdpBitrate', () => {
  it('rounds to kbit/s and never asks for a maximum below the start', () => {
    const sdp = 'v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 102\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:102 H264/90000\r\na=fmtp:102 profile-level-id=42e01f';
    expect(mungeSdpBitrate(sdp, 1_200_000)).toContain('b=AS:2000');
    expect(mungeSdpBitrate(sdp, 6_000_000)).toContain('x-google-max-bitrate=6000');
  });

  it('keeps one start, minimum and maximum on an fmtp line that had a maximum', () => {
    const sdp = 'm=video 9 RTP/SAVPF 102\r\na=rtpmap:102 H264/90000\r\na=fmtp:102 level-asymmetry-allowed=1;X-Google-Max-Bitrate=3000;packetization-mode=1';
    const fmtp = lines(mungeSdpBitrate(sdp, 6_000_000)).find((l) => l.startsWith('a=fmtp:102'))!;
    expect(fmtp).toBe(
      'a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;x-google-start-bitrate=2000;x-google-min-bitrate=500;x-google-max-bitrate=6000',
    );
  });

  it('never starts the parameters with ";" when the fmtp line held only bitrate entries', () => {
    const sdp = 'm=video 9 RTP/SAVPF 102\r\na=rtpmap:102 H264/90000\r\na=fmtp:102 x-google-max-bitrate=3000';
    const fmtp = lines(mungeSdpBitrate(sdp, 2_000_000)).find((l) => l.startsWith('a=fmtp:102'))!;
    expect(fmtp).toBe('a=fmtp:102 x-google-start-bitrate=2000;x-google-min-bitrate=500;x-google-max-bitrate=2000');
  });

  it('places the bandwidth line after the video connection line, or right after m=video without one', () => {
    const withC = lines(mungeSdpBitrate('m=video 9 RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 VP8/90000', 6e6));
    expect(withC.slice(0, 3)).toEqual(['m=video 9 RTP/SAVPF 96', 'c=IN IP4 0.0.0.0', 'b=AS:6000']);
    const withoutC = lines(mungeSdpBitrate('m=video 9 RTP/SAVPF 96\r\na=rtpmap:96 VP8/90000', 6e6));
    expect(withoutC.slice(0, 2)).toEqual(['m=video 9 RTP/SAVPF 96', 'b=AS:6000']);
  });

  it('drops bandwidth lines in every section, and leaves SDPs without H.264 otherwise alone', () => {
    const sdp = 'v=0\r\nb=AS:30\r\nm=audio 9 RTP/SAVPF 111\r\nb=TIAS:64000\r\na=rtpmap:111 opus/48000/2';
    expect(mungeSdpBitrate(sdp, 6e6)).toBe('v=0\r\nm=audio 9 RTP/SAVPF 111\r\na=rtpmap:111 opus/48000/2');
  });

  it.each(Object.entries(sdpFixtures))('rewrites the %s fixture into one video bandwidth line and well-formed fmtp lines', (_name, sdp) => {
    const out = lines(mungeSdpBitrate(sdp, 6_000_000));
    expect(out.filter((l) => l.startsWith('b=AS:'))).toEqual(['b=AS:6000']);
    for (const fmtp of out.filter((l) => l.startsWith('a=fmtp:'))) expect(fmtp).toMatch(/^a=fmtp:\d+ [^;\s]/);
    const video = out.find((l) => l.startsWith('m=video'))!;
    const firstPt = video.split(' ')[3];
    expect(out).toContain(out.find((l) => new RegExp(`^a=rtpmap:${firstPt} H264/`, 'i').test(l)));
  });
});

describe('preferVideoCodecs', () => {
  it('orders H.264, AV1, VP9, VP8 stably and leaves out retransmission and FEC', () => {
    const codecs = ['video/VP8', 'video/rtx', 'video/H264#a', 'video/AV1', 'video/VP9', 'video/H264#b', 'video/red', 'video/ulpfec'].map((m) => ({
      mimeType: m,
    }));
    expect(orderVideoCodecs(codecs).map((c) => c.mimeType)).toEqual(['video/H264#a', 'video/H264#b', 'video/AV1', 'video/VP9', 'video/VP8']);
  });

  it('sets them on video transceivers only, goes on past a refusal, and warns without capabilities', () => {
    const logger = new RecordingLogger();
    const set: string[] = [];
    const transceiver = (kind: string, name: string, refuse = false) => ({
      sender: { track: { kind } },
      receiver: { track: null },
      setCodecPreferences: () => {
        if (refuse) throw new Error('refused');
        set.push(name);
      },
    });
    const pc = { getTransceivers: () => [transceiver('video', 'a', true), transceiver('audio', 'b'), transceiver('video', 'c')] };
    preferVideoCodecs(pc, { codecs: [{ mimeType: 'video/H264' }] }, logger);
    expect(set).toEqual(['c']);
    expect(logger.has('[remote] setCodecPreferences failed:', 'warn')).toBe(true);
    preferVideoCodecs(pc, null, logger);
    expect(logger.has('cannot prefer H.264', 'warn')).toBe(true);
  });
});
