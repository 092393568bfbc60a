// The parts of WebRTC the peer links use, so tests can supply a fake.

export interface SessionDescription {
  type: 'offer' | 'answer';
  sdp: string;
}

export interface RtcDataChannelLike {
  readonly label: string;
  readonly readyState: string;
  readonly bufferedAmount: number;
  bufferedAmountLowThreshold: number;
  /** How binary frames arrive; set to "arraybuffer" to read them without a Blob. */
  binaryType?: string;
  send(data: string | Uint8Array): void;
  close(): void;
  onopen: ((ev?: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onclose: ((ev?: unknown) => void) | null;
  onbufferedamountlow: ((ev?: unknown) => void) | null;
}

export interface RtcPeerConnectionLike {
  readonly signalingState: string;
  readonly connectionState: string;
  readonly iceConnectionState: string;
  readonly remoteDescription: unknown;
  /** The transport under the data channels; tells the largest message the far end takes. */
  readonly sctp?: { readonly maxMessageSize?: number } | null;
  createDataChannel(label: string): RtcDataChannelLike;
  createOffer(): Promise<SessionDescription>;
  createAnswer(): Promise<SessionDescription>;
  setLocalDescription(d: SessionDescription): Promise<void>;
  setRemoteDescription(d: SessionDescription): Promise<void>;
  addIceCandidate(c: unknown): Promise<void>;
  close(): void;
  onicecandidate: ((ev: { candidate: { toJSON?: () => unknown } | null }) => void) | null;
  ondatachannel: ((ev: { channel: RtcDataChannelLike }) => void) | null;
  onconnectionstatechange: ((ev?: unknown) => void) | null;
  oniceconnectionstatechange: ((ev?: unknown) => void) | null;
}

export interface IceServer {
  urls: string | string[];
  username?: string;
  credential?: string;
}

export interface RtcFactory {
  createConnection(config: { iceServers: IceServer[] }): RtcPeerConnectionLike;
}

export const browserRtc: RtcFactory = {
  createConnection: (config) => new RTCPeerConnection(config) as unknown as RtcPeerConnectionLike,
};
