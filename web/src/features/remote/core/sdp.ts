// Session-description rewriting: H.264 first in the video section, a bandwidth
// line where the grammar expects it, and the encoder's start/min/max bitrates.
import type { Logger } from '../../../shared/lib/logger';

export const SDP_START_KBPS = 2000;
export const SDP_MIN_KBPS = 500;

const H264_RTPMAP = /^a=rtpmap:(\d+) H264\//i;
const BITRATE_ENTRY = /;?\s*x-google-(start|min|max)-bitrate=\d*/gi;

function h264PayloadTypes(lines: readonly string[]): string[] {
  const types: string[] = [];
  for (const line of lines) {
    const match = H264_RTPMAP.exec(line);
    if (match) types.push(match[1]);
  }
  return types;
}

/** Moves the H.264 payload types to the front of the first video section's payload list. */
export function forceH264First(sdp: string): string {
  const lines = sdp.split('\r\n');
  const videoIndex = lines.findIndex((line) => line.startsWith('m=video'));
  if (videoIndex < 0) return sdp;
  const h264 = h264PayloadTypes(lines);
  if (h264.length === 0) return sdp;
  const fields = lines[videoIndex].split(' ');
  const others = fields.slice(3).filter((pt) => !h264.includes(pt));
  lines[videoIndex] = [...fields.slice(0, 3), ...h264, ...others].join(' ');
  return lines.join('\r\n');
}

/** The H.264 fmtp parameters without bitrate entries, then exactly one start, minimum and maximum. */
function rewriteFmtp(params: string, maxKbps: number): string {
  const kept = params
    .replace(BITRATE_ENTRY, '')
    .split(';')
    .map((p) => p.trim())
    .filter((p) => p.length > 0);
  kept.push(`x-google-start-bitrate=${SDP_START_KBPS}`, `x-google-min-bitrate=${SDP_MIN_KBPS}`, `x-google-max-bitrate=${maxKbps}`);
  // Joined, never led by ";": an fmtp line whose parameter list starts with a separator is malformed.
  return kept.join(';');
}

/** H.264 first, bandwidth only on the video section, and the encoder's bitrate range on every H.264 fmtp line. */
export function mungeSdpBitrate(sdp: string, bitrate: number): string {
  const lines = forceH264First(sdp).split('\r\n');
  const maxKbps = Math.max(SDP_START_KBPS, Math.round(bitrate / 1000));
  const h264 = new Set(h264PayloadTypes(lines));
  const out: string[] = [];
  lines.forEach((line, i) => {
    if (line.startsWith('b=AS:') || line.startsWith('b=TIAS:')) return;
    const fmtp = /^a=fmtp:(\d+) (.*)$/.exec(line);
    if (fmtp && h264.has(fmtp[1])) {
      out.push(`a=fmtp:${fmtp[1]} ${rewriteFmtp(fmtp[2], maxKbps)}`);
      return;
    }
    out.push(line);
    const afterVideoConnection = line.startsWith('c=') && i > 0 && lines[i - 1].startsWith('m=video');
    const videoWithoutConnection = line.startsWith('m=video') && !(lines[i + 1] ?? '').startsWith('c=');
    if (afterVideoConnection || videoWithoutConnection) out.push(`b=AS:${maxKbps}`);
  });
  return out.join('\r\n');
}

export interface CodecCapability {
  mimeType: string;
  clockRate?: number;
  sdpFmtpLine?: string;
  channels?: number;
}

export interface TransceiverLike {
  sender: { track: { kind: string } | null } | null;
  receiver: { track: { kind: string } | null } | null;
  setCodecPreferences?(codecs: CodecCapability[]): void;
}

const CODEC_ORDER = ['h264', 'av1', 'vp9', 'vp8'];

function familyRank(codec: CodecCapability): number {
  const mime = codec.mimeType.toLowerCase();
  return CODEC_ORDER.findIndex((family) => mime.includes(family));
}

/** The platform's video codecs, H.264 first, then AV1, VP9, VP8; retransmission and FEC entries left out. */
export function orderVideoCodecs(codecs: readonly CodecCapability[]): CodecCapability[] {
  return codecs
    .map((codec, index) => ({ codec, index, rank: familyRank(codec) }))
    .filter((entry) => entry.rank >= 0)
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .map((entry) => entry.codec);
}

/** Sets the preferred codec order on every video transceiver of the connection. */
export function preferVideoCodecs(
  pc: { getTransceivers(): TransceiverLike[] },
  capabilities: { codecs?: CodecCapability[] } | null | undefined,
  logger: Logger,
): void {
  if (!capabilities || !capabilities.codecs) {
    logger.warn('[remote] RTCRtpReceiver.getCapabilities not available — cannot prefer H.264');
    return;
  }
  const ordered = orderVideoCodecs(capabilities.codecs);
  if (ordered.length === 0) return;
  for (const transceiver of pc.getTransceivers()) {
    const video = transceiver.sender?.track?.kind === 'video' || transceiver.receiver?.track?.kind === 'video';
    if (!video || !transceiver.setCodecPreferences) continue;
    try {
      transceiver.setCodecPreferences(ordered);
    } catch (error) {
      logger.warn('[remote] setCodecPreferences failed:', error);
    }
  }
}
