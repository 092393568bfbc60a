// In-memory stand-ins for the session's peer connection, channels and media.
import type {
  ChannelInit,
  ChannelLike,
  MediaStreamLike,
  MediaTrackLike,
  RemotePeerConnection,
  RemoteRtc,
  RemoteRtcConfig,
  SendParameters,
  SenderLike,
  SessionDescription,
  StatsReportLike,
  TrackEventLike,
} from '../rtcTypes';
import type { CodecCapability, TransceiverLike } from '../sdp';

export class FakeTrack implements MediaTrackLike {
  contentHint = '';
  onended: ((ev?: unknown) => void) | null = null;
  stopped = false;
  constructor(public kind: string, public width = 1920) {}
  stop(): void {
    this.stopped = true;
  }
  getSettings() {
    return { width: this.width };
  }
}

export class FakeStream implements MediaStreamLike {
  constructor(public tracks: FakeTrack[] = [new FakeTrack('video')]) {}
  getTracks(): FakeTrack[] {
    return this.tracks;
  }
}

export class FakeDataChannel implements ChannelLike {
  readyState = 'connecting';
  sent: string[] = [];
  closed = false;
  onopen: ((ev?: unknown) => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  onclose: ((ev?: unknown) => void) | null = null;
  onerror: ((ev?: unknown) => void) | null = null;
  constructor(public label: string, public init: ChannelInit) {}
  send(data: string): void {
    if (this.readyState !== 'open') throw new Error('InvalidStateError');
    this.sent.push(data);
  }
  close(): void {
    this.closed = true;
    this.readyState = 'closed';
  }
  open(): void {
    this.readyState = 'open';
    this.onopen?.();
  }
  receive(data: unknown): void {
    this.onmessage?.({ data });
  }
  messages(): Array<Record<string, unknown>> {
    return this.sent.map((s) => JSON.parse(s) as Record<string, unknown>);
  }
}

export class FakeSender implements SenderLike {
  parameters: SendParameters = { encodings: [{}] };
  writes: SendParameters[] = [];
  refusals = 0;
  constructor(public track: FakeTrack | null) {}
  getParameters(): SendParameters {
    return JSON.parse(JSON.stringify(this.parameters)) as SendParameters;
  }
  setParameters(parameters: SendParameters): Promise<void> {
    this.writes.push(JSON.parse(JSON.stringify(parameters)) as SendParameters);
    if (this.refusals > 0) {
      this.refusals -= 1;
      return Promise.reject(new Error('InvalidModificationError'));
    }
    this.parameters = parameters;
    return Promise.resolve();
  }
}

export class FakePeerConnection implements RemotePeerConnection {
  connectionState = 'new';
  remoteDescription: SessionDescription | null = null;
  localDescription: SessionDescription | null = null;
  channels: FakeDataChannel[] = [];
  senders: FakeSender[] = [];
  transceivers: Array<TransceiverLike & { preferences?: CodecCapability[] }> = [];
  candidates: unknown[] = [];
  closed = false;
  stats: Array<Record<string, unknown>> = [];
  failRemoteDescription = false;
  failOffer = false;
  onicecandidate: RemotePeerConnection['onicecandidate'] = null;
  onconnectionstatechange: ((ev?: unknown) => void) | null = null;
  ontrack: ((ev: TrackEventLike) => void) | null = null;

  constructor(public config: RemoteRtcConfig) {}

  createDataChannel(label: string, init: ChannelInit): FakeDataChannel {
    const channel = new FakeDataChannel(label, init);
    this.channels.push(channel);
    return channel;
  }
  channel(label: string): FakeDataChannel {
    const found = this.channels.find((c) => c.label === label);
    if (!found) throw new Error(`no channel ${label}`);
    return found;
  }
  addTransceiver(track: MediaTrackLike): unknown {
    const sender = new FakeSender(track as FakeTrack);
    this.senders.push(sender);
    const transceiver: TransceiverLike & { preferences?: CodecCapability[] } = {
      sender,
      receiver: { track: null },
      setCodecPreferences(codecs) {
        transceiver.preferences = codecs;
      },
    };
    this.transceivers.push(transceiver);
    return transceiver;
  }
  addTrack(track: MediaTrackLike): unknown {
    const sender = new FakeSender(track as FakeTrack);
    this.senders.push(sender);
    return sender;
  }
  getTransceivers(): TransceiverLike[] {
    return this.transceivers;
  }
  getSenders(): FakeSender[] {
    return this.senders;
  }
  async createOffer(): Promise<SessionDescription> {
    if (this.failOffer) throw new Error('offer failed');
    return { type: 'offer', sdp: 'v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96 102\r\na=rtpmap:96 VP8/90000\r\na=rtpmap:102 H264/90000\r\na=fmtp:102 profile-level-id=42e01f\r\n' };
  }
  async createAnswer(): Promise<SessionDescription> {
    return { type: 'answer', sdp: 'v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 102\r\na=rtpmap:102 H264/90000\r\n' };
  }
  async setLocalDescription(d: SessionDescription): Promise<void> {
    this.localDescription = d;
  }
  async setRemoteDescription(d: SessionDescription): Promise<void> {
    if (this.failRemoteDescription) throw new Error('bad description');
    this.remoteDescription = d;
  }
  async addIceCandidate(c: unknown): Promise<void> {
    this.candidates.push(c);
  }
  async getStats(): Promise<StatsReportLike> {
    return new Map(this.stats.map((r) => [r.id as string, r]));
  }
  close(): void {
    this.closed = true;
    this.connectionState = 'closed';
  }
  setState(state: string): void {
    this.connectionState = state;
    this.onconnectionstatechange?.();
  }
}

export class FakeRemoteRtc implements RemoteRtc {
  connections: FakePeerConnection[] = [];
  codecs: CodecCapability[] | null = [
    { mimeType: 'video/VP8' },
    { mimeType: 'video/rtx' },
    { mimeType: 'video/H264', sdpFmtpLine: 'profile-level-id=42e01f' },
  ];
  createConnection(config: RemoteRtcConfig): FakePeerConnection {
    const pc = new FakePeerConnection(config);
    this.connections.push(pc);
    return pc;
  }
  videoCapabilities() {
    return this.codecs ? { codecs: this.codecs } : null;
  }
  get last(): FakePeerConnection {
    const pc = this.connections[this.connections.length - 1];
    if (!pc) throw new Error('no connection yet');
    return pc;
  }
}
