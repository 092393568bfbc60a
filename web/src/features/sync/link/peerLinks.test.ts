import { describe, expect, it } from 'vitest';
import { FakeClock } from '../../../shared/testing/fakeClock';
import { RecordingLogger } from '../../../shared/testing/recordingLogger';
import { CAP_PACKED_FRAMES, decodeChannelMessage, decodeChannelMessages, encodeChannelMessage, encodeFrame, packFrames, packTexts, type ChannelMessage, type DecodedMessage } from './messages';
import { HEARTBEAT_MS, HELLO_WAIT_MS, PACK_ABOVE, PeerLinks, reconnectDelay } from './peerLinks';
import { FakeChannel, FakePeerConnection, FakeRelay, FakeRtcNetwork } from './testing/fakeRtc';

const LOW = 'A2' + 'A'.repeat(50);
const HIGH = 'AB' + 'A'.repeat(50);

function world(opts: { relayUp?: boolean } = {}) {
  const clock = new FakeClock();
  const net = new FakeRtcNetwork();
  const relay = new FakeRelay();
  relay.up = opts.relayUp ?? true;
  const mk = (id: string) => {
    const ev = { opens: 0, closes: 0, messages: [] as unknown[], logger: new RecordingLogger() };
    const links = new PeerLinks({
      rtc: net.factory(),
      signaling: relay.senderFor(id),
      iceServers: [{ urls: 'stun:example.invalid' }],
      logger: ev.logger,
      clock,
      random: () => 0,
      localId: () => id,
      isDesired: () => true,
      onChannelOpen: () => void ev.opens++,
      onMessage: (_p, m) => void ev.messages.push(m),
      onChannelClose: () => void ev.closes++,
    });
    relay.handlers.set(id, (from, payload) => links.handleSignal(from, payload));
    return { links, ev };
  };
  return { clock, net, relay, low: mk(LOW), high: mk(HIGH) };
}

const sentTypes = (relay: FakeRelay, from: string) => relay.sent.filter((s) => s.from === from).map((s) => s.signal.type);

describe('channel codec', () => {
  it('drops what is not a text frame holding an object with a text type', () => {
    expect(decodeChannelMessage('[1,2]')).toBeNull();
    expect(decodeChannelMessage('{"folderId":1}')).toBeNull();
    expect(decodeChannelMessage('{"type":5}')).toBeNull();
    expect(decodeChannelMessage('null')).toBeNull();
    expect(decodeChannelMessage('not json')).toBeNull();
    expect(decodeChannelMessage(new ArrayBuffer(4))).toBeNull();
    expect(decodeChannelMessage('{"type":"mystery","x":1}')).toEqual({ type: 'mystery', x: 1 });
    expect(encodeChannelMessage({ type: 'transfer_ack', folderId: 3, path: 'a' })).toBe('{"type":"transfer_ack","folderId":3,"path":"a"}');
  });

  it('reads packed frames, keeping what can be read of a damaged one', () => {
    const ack = (n: number) => encodeChannelMessage({ type: 'transfer_ack', folderId: n, path: 'p' });
    const chunk = (offset: number) => encodeFrame({ type: 'chunk_data', folderId: 1, path: 'f', offset, data: new Uint8Array([offset, 1]), totalSize: 9 }, true) as Uint8Array;
    const folders = (list: DecodedMessage[]) => list.map((m) => m.folderId);
    expect(folders(decodeChannelMessages(packTexts([ack(1), '5', '{"x":1}', ack(2)])))).toEqual([1, 2]);
    expect(decodeChannelMessages('[{"type":"a"}')).toEqual([]);
    expect(folders(decodeChannelMessages(ack(3)))).toEqual([3]);
    const packed = packFrames([chunk(0), chunk(2)]);
    const read = decodeChannelMessages(packed.slice().buffer);
    expect(read.map((m) => [m.offset, Array.from(m.data as Uint8Array)])).toEqual([[0, [0, 1]], [2, [2, 1]]]);
    // A frame cut short keeps the messages before the cut.
    expect(decodeChannelMessages(packed.slice(0, packed.length - 3)).map((m) => m.offset)).toEqual([0]);
    expect(decodeChannelMessages(chunk(4)).map((m) => m.offset)).toEqual([4]);
  });
});

describe('PeerLinks', () => {
  it('treats an offer cut short by its link being replaced as routine, and still connects', async () => {
    const w = world();
    w.low.links.connect(HIGH);
    // Replaced before the first offer is set: that connection is closed under it.
    w.low.links.connect(HIGH, true);
    await w.clock.advance(10);
    expect(w.low.links.isOpen(HIGH) && w.high.links.isOpen(LOW)).toBe(true);
    expect(w.low.ev.logger.lines.filter((l) => l.level === 'error')).toEqual([]);
    expect(w.low.ev.logger.has('offer dropped: the link was replaced', 'debug')).toBe(true);
  });

  it('lets the lower id offer; both open, say hello and are handed over once the peer\'s hello arrives', async () => {
    const w = world();
    w.low.links.connect(HIGH);
    w.high.links.connect(LOW);
    await w.clock.advance(10);
    expect(sentTypes(w.relay, LOW)).toContain('offer');
    expect(sentTypes(w.relay, HIGH)[0]).toBe('request_offer');
    expect(w.low.links.isOpen(HIGH) && w.high.links.isOpen(LOW)).toBe(true);
    // Not on open: on the peer's hello, which says what the peer reads.
    expect(w.low.ev.opens).toBe(1);
    expect(w.high.ev.opens).toBe(1);
    expect(w.low.links.hasCap(HIGH, 'resume')).toBe(true);
    w.low.links.send(HIGH, { type: 'transfer_ack', folderId: 1, path: 'x' });
    await w.clock.advance(1);
    expect(w.high.ev.messages).toEqual([{ type: 'transfer_ack', folderId: 1, path: 'x' }]);
  });

  it('holds manifests until the peer\'s hello, hands over a channel whose peer says none after a moment, and hears a hello said again', async () => {
    const w = world();
    // HIGH's first hello never reaches LOW.
    let fromHigh = 0;
    let hellos = 0;
    w.net.lose = (data) => data.includes('"hello"') && (hellos++, data.includes(HIGH) && fromHigh++ === 0);
    w.low.links.connect(HIGH);
    w.high.links.connect(LOW);
    await w.clock.advance(10);
    expect(w.low.links.isOpen(HIGH)).toBe(true);
    expect(w.low.ev.opens).toBe(0);
    expect(w.low.links.sendManifest(HIGH, 1, [])).toBe(false);
    await w.clock.advance(HELLO_WAIT_MS);
    expect(w.low.ev.opens).toBe(1);
    expect(w.low.links.hasCap(HIGH, 'resume')).toBe(false);
    expect(w.low.links.sendManifest(HIGH, 1, [])).toBe(true);
    // LOW says its hello again with its heartbeat; HIGH, hearing it repeated, says its own again.
    await w.clock.advance(HEARTBEAT_MS);
    expect(w.low.links.hasCap(HIGH, 'resume')).toBe(true);
    // Once both have heard each other, no more hellos.
    const said = hellos;
    await w.clock.advance(5 * HEARTBEAT_MS);
    expect(hellos).toBe(said);
  });

  it('offers itself from the higher side when no offer comes within 3 s', async () => {
    const w = world();
    w.relay.handlers.set(LOW, () => {}); // the lower side hears nothing
    w.high.links.connect(LOW);
    await w.clock.advance(2_999);
    expect(sentTypes(w.relay, HIGH)).toEqual(['request_offer']);
    await w.clock.advance(1);
    expect(sentTypes(w.relay, HIGH)).toContain('offer');
  });

  it('resolves crossing offers: the lower side keeps its own', async () => {
    const w = world();
    w.relay.up = false;
    w.low.links.connect(HIGH);
    w.high.links.connect(LOW);
    await w.clock.advance(3_000); // high side offers too after the fallback
    w.relay.up = true;
    const offers = w.relay.sent.filter((s) => s.signal.type === 'offer');
    expect(offers.map((o) => o.from).sort()).toEqual([LOW, HIGH].sort());
    for (const o of offers) void w.relay.handlers.get(o.to)!(o.from, JSON.parse(JSON.stringify(o.signal)));
    await w.clock.advance(10);
    expect(w.low.ev.logger.has(`glare with ${HIGH}: keeping our offer (impolite peer)`)).toBe(true);
    expect(w.low.links.isOpen(HIGH) && w.high.links.isOpen(LOW)).toBe(true);
  });

  it('times out a link that never opens and backs off 2, 4, 8, 16, 30, 30 s', async () => {
    const w = world();
    w.net.up = false;
    w.relay.handlers.set(HIGH, () => {}); // the far side never answers
    w.low.links.connect(HIGH);
    const creations: number[] = [];
    const t0 = w.clock.now();
    let seen = 0;
    await w.clock.advance(0);
    for (let i = 0; i < 200 && creations.length < 7; i++) {
      const made = w.relay.sent.filter((s) => s.from === LOW && s.signal.type === 'offer').length;
      if (made > seen) {
        seen = made;
        creations.push(w.clock.now() - t0);
      }
      await w.clock.advance(1_000);
    }
    const gaps = creations.slice(1).map((t, i) => t - creations[i] - 12_000);
    expect(gaps).toEqual([2_000, 4_000, 8_000, 16_000, 30_000, 30_000]);
    expect([0, 1, 2, 3, 4, 5, 9].map((n) => reconnectDelay(n, () => 0.9995))).toEqual([2_999, 4_999, 8_999, 16_999, 30_999, 30_999, 30_999]);
  });

  it('rides out 4 s of "disconnected" and drops the link after 5 s', async () => {
    const w = world();
    w.low.links.connect(HIGH);
    await w.clock.advance(10);
    const pc = w.low.links.peers.get(HIGH)!.pc as FakePeerConnection;
    pc.setState('disconnected');
    await w.clock.advance(4_000);
    pc.setState('connected');
    await w.clock.advance(2_000);
    expect(w.low.ev.closes).toBe(0);
    pc.setState('disconnected');
    await w.clock.advance(5_000);
    expect(w.low.ev.closes).toBe(1);
    expect(w.low.ev.logger.has('ICE disconnected grace elapsed — reconnecting')).toBe(true);
  });

  it('takes a peer down when pongs stop for 45 s', async () => {
    const w = world();
    w.low.links.connect(HIGH);
    await w.clock.advance(10);
    w.net.lose = (data) => data.includes('"pong"');
    await w.clock.advance(44_000);
    expect(w.low.ev.closes).toBe(0);
    await w.clock.advance(16_000);
    expect(w.low.ev.closes).toBe(1);
    expect(w.low.ev.logger.has('heartbeat timed out — reconnecting', 'warn')).toBe(true);
  });

  it('stays away from a disconnected peer until asked again', async () => {
    const w = world();
    w.net.up = false;
    w.relay.handlers.set(HIGH, () => {});
    w.low.links.connect(HIGH);
    await w.clock.advance(12_500); // attempt timed out, reconnection pending
    expect(w.low.links.reconnectTimers.size).toBe(1);
    w.low.links.disconnect(HIGH);
    expect(w.low.links.reconnectTimers.size).toBe(0);
    const offers = () => w.relay.sent.filter((s) => s.from === LOW && s.signal.type === 'offer').length;
    const before = offers();
    await w.clock.advance(120_000);
    expect(offers()).toBe(before);
    w.net.up = true;
    w.relay.handlers.set(HIGH, (from, payload) => w.high.links.handleSignal(from, payload));
    w.low.links.connect(HIGH);
    await w.clock.advance(10);
    expect(w.low.links.isOpen(HIGH)).toBe(true);
  });

  it('adds a candidate that arrives before the offer right after the description is set', async () => {
    const w = world();
    const pcLow = w.net.factory().createConnection({ iceServers: [] }) as FakePeerConnection;
    pcLow.createDataChannel('sync');
    const offer = await pcLow.createOffer();
    await w.high.links.handleSignal(LOW, { type: 'candidate', candidate: { candidate: 'early' } });
    expect(w.high.links.peers.size).toBe(0); // no link: dropped
    w.relay.handlers.set(LOW, () => {});
    const p = w.high.links.handleSignal(LOW, { type: 'offer', offer });
    await w.high.links.handleSignal(LOW, { type: 'candidate', candidate: { candidate: 'c1' } });
    await p;
    const pcHigh = w.high.links.peers.get(LOW)!.pc as FakePeerConnection;
    expect(pcHigh.candidates).toEqual([{ candidate: 'c1' }]);
  });

  it('closes a link whose far end claims another identity', async () => {
    const w = world();
    w.low.links.connect(HIGH);
    await w.clock.advance(10);
    const closesBefore = w.low.ev.closes;
    const ch = w.low.links.peers.get(HIGH)!.channel as FakeChannel;
    ch.onmessage?.({ data: JSON.stringify({ type: 'hello', protocolVersion: 2, deviceId: 'SOMEONE-ELSE', caps: [] }) });
    expect(w.low.ev.closes).toBe(closesBefore + 1);
    expect(w.low.links.isOpen(HIGH)).toBe(false);
  });

  it('reports the close of an open link replaced by a new offer', async () => {
    const w = world();
    w.low.links.connect(HIGH);
    await w.clock.advance(10);
    expect(w.high.ev.closes).toBe(0);
    await w.high.links.handleSignal(LOW, { type: 'request_offer' });
    expect(w.high.ev.closes).toBe(1);
  });

  it.each([
    ['reads them', true],
    ['is of an earlier make', false],
  ])('packs small messages that wait for the channel when the peer %s, keeping their order', async (_name, reads) => {
    const w = world();
    if (!reads) {
      w.net.tamper = (data) => {
        if (typeof data !== 'string' || !data.startsWith('{"type":"hello"')) return data;
        const hello = JSON.parse(data);
        return JSON.stringify({ ...hello, caps: hello.caps.filter((c: string) => c !== CAP_PACKED_FRAMES) });
      };
    }
    w.low.links.connect(HIGH);
    await w.clock.advance(10);
    const ch = w.low.links.peers.get(HIGH)!.channel as FakeChannel;
    const sentBefore = ch.sent.length;
    ch.bufferedAmount = PACK_ABOVE + 1;
    const msgs: ChannelMessage[] = [
      { type: 'transfer_ack', folderId: 0, path: 'a' },
      { type: 'request_chunk', folderId: 1, path: 'b', offset: 0, size: 65536 },
      { type: 'chunk_data', folderId: 2, path: 'c', offset: 0, data: new Uint8Array(4096).fill(2), totalSize: 4096 },
      { type: 'chunk_data', folderId: 3, path: 'd', offset: 0, data: new Uint8Array(4096).fill(3), totalSize: 4096 },
      { type: 'chunk_data', folderId: 4, path: 'e', offset: 0, data: new Uint8Array(65536).fill(4), totalSize: 65536 },
      { type: 'transfer_ack', folderId: 5, path: 'f' },
    ];
    for (const m of msgs) expect(w.low.links.send(HIGH, m)).toBe(true);
    await w.clock.advance(1);
    // Below the usual mark a peer that cannot read packed frames gets each message at once.
    expect(w.high.ev.messages.length).toBe(reads ? 0 : msgs.length);
    ch.bufferedAmount = 0;
    ch.onbufferedamountlow?.();
    await w.clock.advance(1);
    const got = w.high.ev.messages as Array<{ folderId: number; data?: Uint8Array }>;
    expect(got.map((m) => m.folderId)).toEqual([0, 1, 2, 3, 4, 5]);
    expect(got.slice(2, 5).map((m) => m.data![0])).toEqual([2, 3, 4]);
    const frames = ch.sent.slice(sentBefore).map((f) => (typeof f === 'string' ? f[0] : decodeChannelMessages(f).length));
    // Text runs as one array, small chunks as one binary frame, the large chunk alone.
    expect(frames).toEqual(reads ? ['[', 2, 1, '{'] : ['{', '{', 1, 1, 1, '{']);
  });

  it('sends what a turn sends while the channel still holds an earlier message together at the turn end', async () => {
    const w = world();
    w.low.links.connect(HIGH);
    await w.clock.advance(10);
    const ch = w.low.links.peers.get(HIGH)!.channel as FakeChannel;
    const sentBefore = ch.sent.length;
    // Not handed to the network yet, far below the mark where sends wait.
    ch.bufferedAmount = 100;
    const msgs: ChannelMessage[] = [
      { type: 'transfer_ack', folderId: 0, path: 'a' },
      { type: 'request_chunk', folderId: 1, path: 'b', offset: 0, size: 65536 },
      { type: 'chunk_data', folderId: 2, path: 'c', offset: 0, data: new Uint8Array(10).fill(2), totalSize: 10 },
      { type: 'manifest', folderId: 3, manifest: [] },
      { type: 'transfer_ack', folderId: 4, path: 'f' },
    ];
    for (const m of msgs) expect(w.low.links.send(HIGH, m)).toBe(true);
    expect(ch.sent.length).toBe(sentBefore);
    await w.clock.advance(1);
    expect((w.high.ev.messages as Array<{ folderId: number }>).map((m) => m.folderId)).toEqual([0, 1, 2, 3, 4]);
    const frames = ch.sent.slice(sentBefore).map((f) => (typeof f === 'string' ? f.slice(0, 12) : decodeChannelMessages(f).length));
    expect(frames).toEqual(['[{"type":"tr', 1, '{"type":"man', '{"type":"tra']);
  });

  it('queues sends while the channel buffer is full and drains in order', async () => {
    const w = world();
    w.low.links.connect(HIGH);
    await w.clock.advance(10);
    const ch = w.low.links.peers.get(HIGH)!.channel as FakeChannel;
    ch.bufferedAmount = 2_000_000;
    for (let i = 0; i < 3; i++) expect(w.low.links.send(HIGH, { type: 'transfer_ack', folderId: i, path: 'p' })).toBe(true);
    await w.clock.advance(1);
    expect(w.high.ev.messages).toEqual([]);
    ch.bufferedAmount = 0;
    ch.onbufferedamountlow?.();
    await w.clock.advance(1);
    expect(w.high.ev.messages.map((m) => (m as { folderId: number }).folderId)).toEqual([0, 1, 2]);
  });
  it.each([
    ['a chunk', { type: 'chunk_data', folderId: 1, path: 'big.bin', offset: 0, data: new Uint8Array(70_000), totalSize: 70_000 }, 65_536],
    ['a manifest', { type: 'manifest', folderId: 1, manifest: Array.from({ length: 600 }, (_, i) => ({ id: `f${i}`, name: `f${i}`, size: 1, hash: 'h'.repeat(64), updatedAt: '2024-01-01T00:00:00.000Z', deleted: false })) }, 65_536],
    ['any message, with non-ASCII text counted in bytes', { type: 'transfer_ack', folderId: 1, path: 'ü'.repeat(40_000) }, 65_536],
  ] as Array<[string, ChannelMessage, number]>)('never hands the channel %s larger than it takes: the send answers false and the link stays', async (_what, msg, limit) => {
    const w = world();
    w.net.maxMessageSize = limit;
    w.low.links.connect(HIGH);
    await w.clock.advance(10);
    expect(w.low.links.maxMessageBytes(HIGH)).toBe(limit);
    // Queued behind a full buffer or sent at once: either way it is kept back.
    for (const buffered of [0, 2_000_000]) {
      (w.low.links.peers.get(HIGH)!.channel as FakeChannel).bufferedAmount = buffered;
      expect(w.low.links.send(HIGH, msg)).toBe(false);
    }
    (w.low.links.peers.get(HIGH)!.channel as FakeChannel).bufferedAmount = 0;
    expect(w.low.ev.logger.has('channel send failed', 'debug')).toBe(true);
    expect(w.low.links.send(HIGH, { type: 'transfer_ack', folderId: 2, path: 'ok' })).toBe(true);
    await w.clock.advance(1);
    expect(w.net.oversized).toEqual([]);
    expect(w.low.links.isOpen(HIGH) && w.high.links.isOpen(LOW)).toBe(true);
    expect(w.low.ev.closes + w.high.ev.closes).toBe(0);
    expect(w.high.ev.messages).toEqual([{ type: 'transfer_ack', folderId: 2, path: 'ok' }]);
  });
});
