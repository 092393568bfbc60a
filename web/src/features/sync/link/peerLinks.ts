// One WebRTC data channel "sync" per paired online device: who offers, glare,
// early candidates, heartbeats, the ICE grace period and attempts with
// back-off; what goes out on the channel is paced in channelSender.ts. These
// rules act on the same per-peer connection state and read best together.
import type { Clock, Logger, Manifest, TimerHandle } from '../core/types';
import { asPeerReads, sendManifestOver } from './manifestParts';
import { summaryDigest, unchangedDigest, type SentManifest } from './manifestSummary';
import { CAP_MANIFEST_SUMMARY, LOCAL_CAPS, PROTOCOL_VERSION, decodeChannelMessages, type ChannelMessage, type DecodedMessage } from './messages';
import type { IceServer, RtcDataChannelLike, RtcFactory } from '../../../shared/lib/rtc';
import { maxMessageBytes } from '../../../shared/lib/channelLimit';
import type { SyncSignalSender } from './syncSignals';
import { ChannelSender, SEND_LOW_WATER, type SendingLink } from './channelSender';

export { PACK_ABOVE, PACK_BYTES, PACK_ITEM_MAX, SEND_HIGH_WATER, SEND_LOW_WATER } from './channelSender';

export const HEARTBEAT_MS = 15_000;
export const PONG_TIMEOUT_MS = 45_000;
export const CONNECT_TIMEOUT_MS = 12_000;
export const ICE_GRACE_MS = 5_000;
export const OFFER_FALLBACK_MS = 3_000;
/** How long an opened channel waits for the peer's hello before manifests go out without it. */
export const HELLO_WAIT_MS = 1_000;

export interface PeerLinksDeps {
  rtc: RtcFactory;
  signaling: SyncSignalSender;
  iceServers: IceServer[];
  logger: Logger;
  clock: Clock;
  random?: () => number;
  localId: () => string;
  isDesired(peerId: string): boolean;
  onChannelOpen(peerId: string): void;
  onMessage(peerId: string, msg: DecodedMessage): void;
  onChannelClose(peerId: string): void;
  /** The last manifest heard from the peer for a folder (empty when none). */
  peerManifest?(peerId: string, folderId: number): Manifest;
  /** How often a manifest was patched in place since it was built (a list built anew starts at 0). */
  manifestStamp?(manifest: Manifest): number;
}

export interface PeerLink extends SendingLink {
  pendingIce: unknown[];
  connectTimer?: TimerHandle;
  iceGraceTimer?: TimerHandle;
  heartbeatTimer?: TimerHandle;
  helloTimer?: TimerHandle;
  /** When the peer's hello last arrived. */
  helloAt?: number;
  lastPongAt: number;
  attempts: number;
  /** Per folder, the manifest last sent whole on this channel to a peer that reads summaries. */
  sentManifests: Map<number, SentManifest>;
}

export function reconnectDelay(attempts: number, random: () => number = Math.random): number {
  return Math.min(30_000, 2_000 * 2 ** Math.min(attempts, 5)) + Math.floor(random() * 1000);
}

export class PeerLinks {
  readonly peers = new Map<string, PeerLink>();
  readonly suppressed = new Set<string>();
  readonly offerFallbackTimers = new Map<string, TimerHandle>();
  readonly reconnectTimers = new Map<string, TimerHandle>();
  private readonly sender: ChannelSender;

  constructor(private deps: PeerLinksDeps) {
    this.sender = new ChannelSender(deps.logger);
  }

  private get clock(): Clock {
    return this.deps.clock;
  }

  setIceServers(list: IceServer[] | null | undefined): void {
    if (list && list.length > 0) this.deps.iceServers = list;
  }

  isOpen(peerId: string): boolean {
    return this.peers.get(peerId)?.channel?.readyState === 'open';
  }

  openPeers(): string[] {
    return [...this.peers.keys()].filter((p) => this.isOpen(p));
  }

  hasCap(peerId: string, cap: string): boolean {
    return this.peers.get(peerId)?.caps.has(cap) ?? false;
  }

  /** The largest message the peer's channel takes. */
  maxMessageBytes(peerId: string): number {
    return maxMessageBytes(this.peers.get(peerId)?.pc);
  }

  /**
   * Send one message. While the channel's buffer is above the high-water
   * mark messages queue (in order) and go out as it drains.
   */
  send(peerId: string, msg: ChannelMessage): boolean {
    const link = this.peers.get(peerId);
    const ch = link?.channel;
    if (!link || !ch || ch.readyState !== 'open') return false;
    return this.sender.send(link, ch, msg);
  }

  /** A folder's manifest, in parts when it is large and the peer can join them. */
  sendManifest(peerId: string, folderId: number, manifest: Manifest): boolean {
    // Held until the peer's hello (or the wait for it) ends: the channel is handed over then, and the current manifests go.
    if (this.peers.get(peerId)?.helloTimer !== undefined) return false;
    const newId = () => `${this.clock.now().toString(36)}-${Math.floor((this.deps.random ?? Math.random)() * 1e9).toString(36)}`;
    const ok = sendManifestOver(this, peerId, folderId, manifest, newId, this.deps.peerManifest?.(peerId, folderId));
    const link = this.peers.get(peerId);
    if (link?.caps.has(CAP_MANIFEST_SUMMARY)) {
      if (ok) link.sentManifests.set(folderId, { manifest, stamp: this.stampOf(manifest) });
      else link.sentManifests.delete(folderId);
    }
    return ok;
  }

  /**
   * The periodic resend of a folder's manifest. To a peer that reads
   * summaries and was last sent this same list on this channel, only its
   * entry count and digest go (the peer asks for the list when they do not
   * match what it holds); to any other peer, and whenever the list changed,
   * the manifest itself.
   */
  resendManifest(peerId: string, folderId: number, manifest: Manifest): boolean {
    const link = this.peers.get(peerId);
    if (!link?.caps.has(CAP_MANIFEST_SUMMARY) || link.helloTimer !== undefined) return this.sendManifest(peerId, folderId, manifest);
    const digest = unchangedDigest(link.sentManifests.get(folderId), manifest, (m) => this.stampOf(m), (m) => summaryDigest(asPeerReads(this, peerId, m)));
    if (digest === undefined) return this.sendManifest(peerId, folderId, manifest);
    return this.send(peerId, { type: 'manifest_summary', folderId, count: manifest.length, digest });
  }

  private stampOf(manifest: Manifest): number {
    return this.deps.manifestStamp?.(manifest) ?? 0;
  }

  private clearTimer(map: Map<string, TimerHandle>, peerId: string): void {
    const t = map.get(peerId);
    if (t !== undefined) {
      this.clock.clearTimeout(t);
      map.delete(peerId);
    }
  }

  connect(peerId: string, force = false): void {
    this.suppressed.delete(peerId);
    this.clearTimer(this.reconnectTimers, peerId);
    this.clearTimer(this.offerFallbackTimers, peerId);
    const link = this.peers.get(peerId);
    if (link) {
      if (!force && (this.isOpen(peerId) || link.connectTimer !== undefined)) return;
      this.replaceLink(peerId);
    }
    if (this.deps.localId() < peerId) {
      this.createConnection(peerId, true);
    } else {
      this.requestOffer(peerId);
    }
  }

  private requestOffer(peerId: string): void {
    this.deps.signaling.sendSignal(peerId, { type: 'request_offer' });
    this.clearTimer(this.offerFallbackTimers, peerId);
    this.offerFallbackTimers.set(
      peerId,
      this.clock.setTimeout(() => {
        this.offerFallbackTimers.delete(peerId);
        if (!this.peers.has(peerId) && !this.suppressed.has(peerId) && this.deps.isDesired(peerId)) this.createConnection(peerId, true);
      }, OFFER_FALLBACK_MS),
    );
  }

  disconnect(peerId: string): void {
    this.suppressed.add(peerId);
    this.teardown(peerId);
    this.deps.onChannelClose(peerId);
  }

  disposeAll(): void {
    for (const p of [...this.peers.keys()]) this.teardown(p);
    for (const t of this.reconnectTimers.values()) this.clock.clearTimeout(t);
    for (const t of this.offerFallbackTimers.values()) this.clock.clearTimeout(t);
    this.reconnectTimers.clear();
    this.offerFallbackTimers.clear();
    this.suppressed.clear();
  }

  /** Tear a link down to make room for a new one; an open one still reports its close. */
  private replaceLink(peerId: string): void {
    if (!this.peers.has(peerId)) return;
    const wasOpen = this.isOpen(peerId);
    this.teardown(peerId);
    if (wasOpen) this.deps.onChannelClose(peerId);
  }

  private createConnection(peerId: string, initiator: boolean): PeerLink {
    const { deps } = this;
    this.replaceLink(peerId);
    const pc = deps.rtc.createConnection({ iceServers: deps.iceServers });
    const link: PeerLink = { pc, pendingIce: [], lastPongAt: this.clock.now(), attempts: 0, caps: new Set(), outbox: [], sentManifests: new Map() };
    this.peers.set(peerId, link);
    const holds = () => this.peers.get(peerId)?.pc === pc;
    link.connectTimer = this.clock.setTimeout(() => {
      link.connectTimer = undefined;
      if (holds() && !this.isOpen(peerId)) {
        deps.logger.debug(`[nuvok] peer ${peerId} connect attempt timed out — retrying`);
        this.handleChannelDown(peerId);
      }
    }, CONNECT_TIMEOUT_MS);

    const onState = () => {
      if (!holds()) return;
      const conn = pc.connectionState;
      const ice = pc.iceConnectionState;
      if (conn === 'connected' || ice === 'connected' || ice === 'completed') {
        if (link.iceGraceTimer !== undefined) {
          this.clock.clearTimeout(link.iceGraceTimer);
          link.iceGraceTimer = undefined;
        }
      }
      if (conn === 'failed' || conn === 'closed' || ice === 'failed' || ice === 'closed') {
        deps.logger.debug(`[nuvok] peer ${peerId} transport failed (conn=${conn}, ice=${ice}) — reconnecting`);
        this.handleChannelDown(peerId);
        return;
      }
      if ((conn === 'disconnected' || ice === 'disconnected') && link.iceGraceTimer === undefined) {
        link.iceGraceTimer = this.clock.setTimeout(() => {
          link.iceGraceTimer = undefined;
          if (!holds()) return;
          const c = pc.connectionState;
          const i = pc.iceConnectionState;
          if (c === 'disconnected' || c === 'failed' || i === 'disconnected' || i === 'failed') {
            deps.logger.debug(`[nuvok] peer ${peerId} ICE disconnected grace elapsed — reconnecting`);
            this.handleChannelDown(peerId);
          }
        }, ICE_GRACE_MS);
      }
    };
    pc.onconnectionstatechange = onState;
    pc.oniceconnectionstatechange = onState;
    pc.onicecandidate = (ev) => {
      if (!holds() || !ev.candidate) return;
      const c = typeof ev.candidate.toJSON === 'function' ? ev.candidate.toJSON() : ev.candidate;
      deps.signaling.sendSignal(peerId, { type: 'candidate', candidate: c });
    };
    if (initiator) {
      this.setupChannel(peerId, pc.createDataChannel('sync'));
      void (async () => {
        try {
          const offer = await pc.createOffer();
          await pc.setLocalDescription(offer);
          if (holds()) deps.signaling.sendSignal(peerId, { type: 'offer', offer: { type: 'offer', sdp: offer.sdp } });
        } catch (err) {
          // A link replaced meanwhile closed this connection under the offer:
          // routine, the new link carries on.
          if (!holds()) return void deps.logger.debug(`[nuvok] offer dropped: the link was replaced (peer ${peerId})`, err);
          deps.logger.error('[nuvok] createOffer failed', err);
          this.handleChannelDown(peerId);
        }
      })();
    } else {
      pc.ondatachannel = (ev) => {
        if (holds()) this.setupChannel(peerId, ev.channel);
      };
    }
    return link;
  }

  private setupChannel(peerId: string, channel: RtcDataChannelLike): void {
    const link = this.peers.get(peerId);
    if (!link) {
      channel.close();
      return;
    }
    link.channel = channel;
    channel.binaryType = 'arraybuffer';
    const current = () => this.peers.get(peerId)?.channel === channel;
    channel.bufferedAmountLowThreshold = SEND_LOW_WATER;
    channel.onbufferedamountlow = () => {
      if (current()) this.sender.drain(link);
    };
    channel.onopen = () => {
      if (!current()) return;
      if (link.connectTimer !== undefined) {
        this.clock.clearTimeout(link.connectTimer);
        link.connectTimer = undefined;
      }
      link.attempts = 0;
      link.lastPongAt = this.clock.now();
      this.sendHello(peerId);
      this.startHeartbeat(peerId);
      // The peer's hello says which manifest fields it reads: manifests sent
      // before it arrives go without them, and what the peer takes from them
      // (the history of each version) is lost. A peer that sends none gets
      // them after a moment.
      link.helloTimer = this.clock.setTimeout(() => {
        link.helloTimer = undefined;
        if (current()) this.deps.onChannelOpen(peerId);
      }, HELLO_WAIT_MS);
    };
    channel.onmessage = (ev) => {
      if (!current()) return;
      for (const msg of decodeChannelMessages(ev.data)) {
        // A message may close or replace the link: the rest of its frame belongs to the old one.
        if (!current()) return;
        this.routeMessage(peerId, msg);
      }
    };
    channel.onclose = () => {
      if (current()) this.handleChannelDown(peerId);
    };
  }

  private routeMessage(peerId: string, msg: DecodedMessage): void {
    const link = this.peers.get(peerId);
    if (!link) return;
    switch (msg.type) {
      case 'hello':
        // A channel whose far end says it is another device is not this peer's.
        if (typeof msg.deviceId === 'string' && msg.deviceId !== peerId) {
          this.deps.logger.warn(`[nuvok] peer ${peerId} introduced itself as another device — closing link`);
          this.handleChannelDown(peerId);
          return;
        }
        if (Array.isArray(msg.caps)) for (const c of msg.caps) if (typeof c === 'string') link.caps.add(c);
        // A hello said again well after the last one comes from a peer that has not heard ours.
        if (link.helloAt !== undefined && this.clock.now() - link.helloAt >= HEARTBEAT_MS / 2) this.sendHello(peerId);
        link.helloAt = this.clock.now();
        if (link.helloTimer !== undefined) {
          this.clock.clearTimeout(link.helloTimer);
          link.helloTimer = undefined;
        }
        this.deps.onChannelOpen(peerId);
        return;
      case 'ping':
        this.send(peerId, { type: 'pong', t: msg.t as number });
        return;
      case 'pong':
        link.lastPongAt = this.clock.now();
        return;
      default:
        this.deps.onMessage(peerId, msg);
    }
  }

  private sendHello(peerId: string): void {
    this.send(peerId, { type: 'hello', protocolVersion: PROTOCOL_VERSION, deviceId: this.deps.localId(), caps: LOCAL_CAPS });
  }

  private startHeartbeat(peerId: string): void {
    const link = this.peers.get(peerId);
    if (!link) return;
    if (link.heartbeatTimer !== undefined) this.clock.clearInterval(link.heartbeatTimer);
    link.heartbeatTimer = this.clock.setInterval(() => {
      if (this.peers.get(peerId) !== link || !this.isOpen(peerId)) return;
      if (this.clock.now() - link.lastPongAt > PONG_TIMEOUT_MS) {
        this.deps.logger.warn(`[nuvok] peer ${peerId} heartbeat timed out — reconnecting`);
        this.handleChannelDown(peerId);
        return;
      }
      this.send(peerId, { type: 'ping', t: this.clock.now() });
      // Until the peer's hello arrives ours is said again: the peer may not have heard it either.
      if (link.helloAt === undefined) this.sendHello(peerId);
    }, HEARTBEAT_MS);
  }

  private handleChannelDown(peerId: string): void {
    const n = this.peers.get(peerId)?.attempts ?? 0;
    this.teardown(peerId);
    this.deps.onChannelClose(peerId);
    if (this.suppressed.has(peerId) || !this.deps.isDesired(peerId)) return;
    this.clearTimer(this.reconnectTimers, peerId);
    this.reconnectTimers.set(
      peerId,
      this.clock.setTimeout(() => {
        this.reconnectTimers.delete(peerId);
        if (this.suppressed.has(peerId) || !this.deps.isDesired(peerId) || this.peers.has(peerId)) return;
        this.deps.logger.info(`[nuvok] reconnecting to peer ${peerId} (attempt ${n + 1})`);
        if (this.deps.localId() < peerId) this.createConnection(peerId, true);
        else this.connect(peerId);
        const link = this.peers.get(peerId);
        if (link) link.attempts = n + 1;
      }, reconnectDelay(n, this.deps.random)),
    );
  }

  async handleSignal(peerId: string, payload: { type?: unknown; [k: string]: unknown }): Promise<void> {
    const { deps } = this;
    switch (payload?.type) {
      case 'request_offer':
        this.suppressed.delete(peerId);
        this.clearTimer(this.reconnectTimers, peerId);
        this.clearTimer(this.offerFallbackTimers, peerId);
        this.createConnection(peerId, true);
        return;
      case 'offer': {
        const sdp = (payload.offer as { sdp?: unknown } | undefined)?.sdp;
        if (typeof sdp !== 'string') return;
        this.suppressed.delete(peerId);
        this.clearTimer(this.reconnectTimers, peerId);
        this.clearTimer(this.offerFallbackTimers, peerId);
        const existing = this.peers.get(peerId);
        if (existing && existing.pc.signalingState === 'have-local-offer' && deps.localId() < peerId) {
          deps.logger.debug(`[nuvok] glare with ${peerId}: keeping our offer (impolite peer)`);
          return;
        }
        const link = this.createConnection(peerId, false);
        const pc = link.pc;
        try {
          await pc.setRemoteDescription({ type: 'offer', sdp });
          await this.flushIce(link);
          const answer = await pc.createAnswer();
          await pc.setLocalDescription(answer);
          if (this.peers.get(peerId)?.pc === pc) deps.signaling.sendSignal(peerId, { type: 'answer', answer: { type: 'answer', sdp: answer.sdp } });
        } catch (err) {
          deps.logger.debug('[nuvok] answering offer failed', err);
        }
        return;
      }
      case 'answer': {
        const link = this.peers.get(peerId);
        const sdp = (payload.answer as { sdp?: unknown } | undefined)?.sdp;
        if (!link || typeof sdp !== 'string') return;
        if (link.pc.signalingState !== 'have-local-offer') {
          deps.logger.debug(`[nuvok] ignoring answer from ${peerId} in state ${link.pc.signalingState}`);
          return;
        }
        try {
          await link.pc.setRemoteDescription({ type: 'answer', sdp });
          await this.flushIce(link);
        } catch (err) {
          deps.logger.debug('[nuvok] setting answer failed', err);
        }
        return;
      }
      case 'candidate': {
        const link = this.peers.get(peerId);
        if (!link || payload.candidate == null) return;
        if (!link.pc.remoteDescription) {
          link.pendingIce.push(payload.candidate);
          return;
        }
        try {
          await link.pc.addIceCandidate(payload.candidate);
        } catch (err) {
          deps.logger.debug('[nuvok] addIceCandidate failed', err);
        }
        return;
      }
      default:
        return;
    }
  }

  private async flushIce(link: PeerLink): Promise<void> {
    const queued = link.pendingIce;
    link.pendingIce = [];
    for (const c of queued) {
      try {
        await link.pc.addIceCandidate(c);
      } catch (err) {
        this.deps.logger.debug('[nuvok] flushed candidate rejected', err);
      }
    }
  }

  teardown(peerId: string): void {
    this.clearTimer(this.offerFallbackTimers, peerId);
    const link = this.peers.get(peerId);
    if (link) {
      for (const t of [link.connectTimer, link.iceGraceTimer, link.helloTimer]) if (t !== undefined) this.clock.clearTimeout(t);
      if (link.heartbeatTimer !== undefined) this.clock.clearInterval(link.heartbeatTimer);
      const ch = link.channel;
      if (ch) {
        ch.onopen = ch.onmessage = ch.onclose = ch.onbufferedamountlow = null;
        try {
          ch.close();
        } catch {
          /* ignored */
        }
      }
      const pc = link.pc;
      pc.onicecandidate = null;
      pc.ondatachannel = null;
      pc.onconnectionstatechange = null;
      pc.oniceconnectionstatechange = null;
      try {
        pc.close();
      } catch {
        /* ignored */
      }
      this.peers.delete(peerId);
    }
    if (this.suppressed.has(peerId)) this.clearTimer(this.reconnectTimers, peerId);
  }
}

/** Small enough to share a frame with others: chunk bytes, requests, acknowledgements. */
