// The parts of WebRTC and media the remote-control session uses, so tests can supply fakes.
import type { SessionDescription } from '../../../shared/lib/rtc';
import type { PlayoutReceiver } from './playout';
import type { CodecCapability, TransceiverLike } from './sdp';

export type { SessionDescription };

export interface SenderLike {
  track: { kind: string; getSettings?(): { width?: number } } | null;
  getParameters(): SendParameters;
  setParameters(parameters: SendParameters): Promise<void>;
}

export interface SendParameters {
  encodings?: Array<Record<string, unknown>>;
  degradationPreference?: string;
  [key: string]: unknown;
}

export interface StatsReportLike {
  forEach(callback: (report: Record<string, unknown>, key?: string) => void): void;
}

export interface MediaTrackLike {
  readonly kind: string;
  contentHint?: string;
  onended: ((ev?: unknown) => void) | null;
  stop(): void;
  getSettings?(): { width?: number; height?: number };
}

export interface MediaStreamLike {
  getTracks(): MediaTrackLike[];
}

export interface ChannelLike {
  readonly readyState: string;
  send(data: string): void;
  close(): void;
  onopen: ((ev?: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onclose: ((ev?: unknown) => void) | null;
  onerror: ((ev?: unknown) => void) | null;
}

export interface ChannelInit {
  negotiated: boolean;
  id: number;
  ordered?: boolean;
  maxRetransmits?: number;
}

export interface TrackEventLike {
  track: MediaTrackLike;
  streams: readonly MediaStreamLike[];
  receiver?: PlayoutReceiver;
}

export interface RemotePeerConnection {
  readonly connectionState: string;
  readonly remoteDescription: unknown;
  /** The transport under the data channels; tells the largest message the far end takes. */
  readonly sctp?: { readonly maxMessageSize?: number } | null;
  createDataChannel(label: string, init: ChannelInit): ChannelLike;
  addTransceiver(track: MediaTrackLike, init: { direction: 'sendonly'; streams: MediaStreamLike[]; sendEncodings: Array<Record<string, unknown>> }): unknown;
  addTrack(track: MediaTrackLike, stream: MediaStreamLike): unknown;
  getTransceivers(): TransceiverLike[];
  getSenders(): SenderLike[];
  createOffer(): Promise<SessionDescription>;
  createAnswer(): Promise<SessionDescription>;
  setLocalDescription(description: SessionDescription): Promise<void>;
  setRemoteDescription(description: SessionDescription): Promise<void>;
  addIceCandidate(candidate: unknown): Promise<void>;
  getStats(): Promise<StatsReportLike>;
  close(): void;
  onicecandidate: ((ev: { candidate: { candidate?: string; toJSON?: () => unknown } | null }) => void) | null;
  onconnectionstatechange: ((ev?: unknown) => void) | null;
  ontrack: ((ev: TrackEventLike) => void) | null;
}

export interface RemoteRtcConfig {
  iceServers: unknown[];
  bundlePolicy: 'max-bundle';
  rtcpMuxPolicy: 'require';
}

/** Creates the session's connections and reports the receiver's video codecs. */
export interface RemoteRtc {
  createConnection(config: RemoteRtcConfig): RemotePeerConnection;
  videoCapabilities(): { codecs?: CodecCapability[] } | null;
}

/**
 * No pre-gathered candidate pool: with the engine hiding local addresses behind ".local" names, a pooled
 * host candidate may carry the username fragment of a pooled session instead of the offer's, and the
 * peer then refuses every check on it.
 */
export function remoteRtcConfig(iceServers: unknown[]): RemoteRtcConfig {
  return { iceServers, bundlePolicy: 'max-bundle', rtcpMuxPolicy: 'require' };
}
