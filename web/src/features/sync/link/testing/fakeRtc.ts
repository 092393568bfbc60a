import { decodeChannelMessage } from '../messages';
import type { RtcDataChannelLike, RtcFactory, RtcPeerConnectionLike, SessionDescription } from '../../../../shared/lib/rtc';

type Handler<T = undefined> = T extends undefined ? ((ev?: unknown) => void) | null : ((ev: T) => void) | null;

/** One end of an in-memory data channel; messages reach the other end in order. */
export class FakeChannel implements RtcDataChannelLike {
  readyState = 'connecting';
  bufferedAmount = 0;
  bufferedAmountLowThreshold = 0;
  binaryType = 'blob';
  peer?: FakeChannel;
  /** Every frame sent (binary frames as copies of their bytes). */
  sent: Array<string | Uint8Array> = [];
  onopen: Handler = null;
  onmessage: Handler<{ data: unknown }> = null;
  onclose: Handler = null;
  onbufferedamountlow: Handler = null;

  constructor(public label: string, private net: FakeRtcNetwork) {}

  send(frame: string | ArrayBuffer | ArrayBufferView): void {
    if (this.readyState !== 'open') throw new Error('InvalidStateError: channel not open');
    // As a browser's stack does with a message larger than the far end takes: the whole channel closes.
    const bytes = typeof frame === 'string' ? new TextEncoder().encode(frame).length : frame.byteLength;
    if (bytes > this.net.maxMessageSize) {
      this.net.oversized.push(bytes);
      this.close();
      return;
    }
    // A binary frame is copied when sent and arrives as an ArrayBuffer, as in a browser.
    const sent = typeof frame === 'string' ? frame : copyBytes(frame);
    this.sent.push(typeof sent === 'string' ? sent : new Uint8Array(sent));
    const data = this.net.tamper ? this.net.tamper(sent, this) : sent;
    if (data === null) return;
    const peer = this.peer;
    if (!peer || this.net.lose(typeof data === 'string' ? data : binaryHeader(data))) return;
    const deliver = () => {
      if (peer.readyState !== 'open') return;
      // Like a browser: a binary frame arrives as a Blob unless the channel asked for ArrayBuffers.
      if (typeof data !== 'string' && peer.binaryType !== 'arraybuffer') peer.onmessage?.({ data: new Blob([data]) });
      else peer.onmessage?.({ data: typeof data === 'string' ? data : data.slice(0) });
    };
    for (const ms of this.net.route?.(data, this) ?? [0]) {
      if (ms > 0 && this.net.timer) this.net.timer(deliver, ms);
      else queueMicrotask(deliver);
    }
  }

  open(): void {
    this.readyState = 'open';
    queueMicrotask(() => this.onopen?.());
  }

  close(): void {
    if (this.readyState === 'closed') return;
    this.readyState = 'closed';
    queueMicrotask(() => this.onclose?.());
    const peer = this.peer;
    if (peer && peer.readyState !== 'closed') {
      peer.readyState = 'closed';
      queueMicrotask(() => peer.onclose?.());
    }
  }
}

function copyBytes(frame: ArrayBuffer | ArrayBufferView): ArrayBuffer {
  const view = frame instanceof ArrayBuffer ? new Uint8Array(frame) : new Uint8Array(frame.buffer, frame.byteOffset, frame.byteLength);
  return view.slice().buffer;
}

/** A binary frame's header as text, so tests that pick frames by their text see binary chunks too. */
function binaryHeader(data: ArrayBuffer): string {
  const msg = decodeChannelMessage(data);
  if (!msg) return '';
  const { data: _bytes, ...header } = msg;
  return JSON.stringify(header);
}

let nextPcId = 1;

export class FakePeerConnection implements RtcPeerConnectionLike {
  readonly id = nextPcId++;
  signalingState = 'stable';
  connectionState = 'new';
  iceConnectionState = 'new';
  remoteDescription: SessionDescription | null = null;
  readonly sctp: { readonly maxMessageSize: number };
  localChannel?: FakeChannel;
  remote?: FakePeerConnection;
  candidates: unknown[] = [];
  closed = false;
  onicecandidate: Handler<{ candidate: { toJSON?: () => unknown } | null }> = null;
  ondatachannel: Handler<{ channel: RtcDataChannelLike }> = null;
  onconnectionstatechange: Handler = null;
  oniceconnectionstatechange: Handler = null;

  constructor(private net: FakeRtcNetwork) {
    net.conns.push(this);
    this.sctp = { maxMessageSize: net.maxMessageSize };
  }

  createDataChannel(label: string): FakeChannel {
    this.localChannel = new FakeChannel(label, this.net);
    return this.localChannel;
  }
  async createOffer(): Promise<SessionDescription> {
    return { type: 'offer', sdp: `fake:${this.id}` };
  }
  async createAnswer(): Promise<SessionDescription> {
    if (this.signalingState !== 'have-remote-offer') throw new Error('InvalidStateError');
    return { type: 'answer', sdp: `fake:${this.id}` };
  }
  async setLocalDescription(d: SessionDescription): Promise<void> {
    if (this.closed) throw new Error('InvalidStateError: closed');
    this.signalingState = d.type === 'offer' ? 'have-local-offer' : 'stable';
    queueMicrotask(() => this.onicecandidate?.({ candidate: { toJSON: () => ({ candidate: `candidate:${this.id}`, sdpMid: '0', sdpMLineIndex: 0, usernameFragment: 'u' }) } }));
    if (d.type === 'answer') this.net.tryConnect(this);
  }
  async setRemoteDescription(d: SessionDescription): Promise<void> {
    if (this.closed) throw new Error('InvalidStateError: closed');
    const other = this.net.conns.find((c) => `fake:${c.id}` === d.sdp);
    if (d.type === 'answer' && this.signalingState !== 'have-local-offer') throw new Error('InvalidStateError: wrong state');
    this.remoteDescription = d;
    this.remote = other;
    this.signalingState = d.type === 'offer' ? 'have-remote-offer' : 'stable';
    if (d.type === 'answer') this.net.tryConnect(this);
  }
  async addIceCandidate(c: unknown): Promise<void> {
    if (!this.remoteDescription) throw new Error('InvalidStateError: no remote description');
    this.candidates.push(c);
  }
  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.signalingState = 'closed';
    this.connectionState = 'closed';
    this.localChannel?.close();
    this.net.pairedChannel(this)?.close();
  }
  setState(conn: string, ice = conn): void {
    this.connectionState = conn;
    this.iceConnectionState = ice;
    this.onconnectionstatechange?.();
    this.oniceconnectionstatechange?.();
  }
}

/** A network of fake peer connections; tests can cut it and drop every channel. */
export class FakeRtcNetwork {
  conns: FakePeerConnection[] = [];
  up = true;
  /** The largest message a channel takes (a browser's figure); a larger one closes the channel. */
  maxMessageSize = 262_144;
  /** The sizes of the messages that closed a channel so. */
  oversized: number[] = [];
  /** Per-message loss (off by default): a reliable channel normally loses nothing. A binary frame is shown by its header's text. */
  lose: (data: string) => boolean = () => false;
  /**
   * Per message, the delays of the copies delivered (none: lost; two: a
   * duplicate; a delay: overtaken by later messages). Unset: one copy at once.
   */
  route: ((data: string | ArrayBuffer, from: FakeChannel) => number[]) | null = null;
  /** Rewrites or drops (null) each frame on its way, as a peer of another make would read it. */
  tamper: ((data: string | ArrayBuffer, from: FakeChannel) => string | ArrayBuffer | null) | null = null;
  timer?: (fn: () => void, ms: number) => void;
  private answererChannels = new Map<FakePeerConnection, FakeChannel>();

  factory(): RtcFactory {
    return { createConnection: () => new FakePeerConnection(this) };
  }

  pairedChannel(pc: FakePeerConnection): FakeChannel | undefined {
    return this.answererChannels.get(pc);
  }

  tryConnect(pc: FakePeerConnection): void {
    const other = pc.remote;
    if (!this.up || !other || other.remote !== pc || pc.closed || other.closed) return;
    if (pc.signalingState !== 'stable' || other.signalingState !== 'stable' || !pc.remoteDescription || !other.remoteDescription) return;
    const offerer = pc.localChannel ? pc : other.localChannel ? other : undefined;
    if (!offerer) return;
    const answerer = offerer === pc ? other : pc;
    const a = offerer.localChannel!;
    const b = new FakeChannel(a.label, this);
    a.peer = b;
    b.peer = a;
    this.answererChannels.set(answerer, b);
    queueMicrotask(() => {
      if (offerer.closed || answerer.closed) return;
      offerer.setState('connected');
      answerer.setState('connected');
      answerer.ondatachannel?.({ channel: b });
      a.open();
      b.open();
    });
  }

  /** Every open channel closes, as when the transport is lost. */
  dropAll(): void {
    for (const c of this.conns) {
      if (c.closed) continue;
      c.localChannel?.close();
      this.answererChannels.get(c)?.close();
    }
  }
}

/** Relays signals between named devices, as the coordination server does. */
export class FakeRelay {
  handlers = new Map<string, (from: string, payload: Record<string, unknown>) => unknown>();
  up = true;
  sent: Array<{ from: string; to: string; signal: { type: string } }> = [];

  senderFor(from: string) {
    return {
      sendSignal: (to: string, signal: { type: string }) => {
        this.sent.push({ from, to, signal });
        if (!this.up) return;
        const copy = JSON.parse(JSON.stringify(signal));
        queueMicrotask(() => void this.handlers.get(to)?.(from, copy));
      },
    };
  }
}
