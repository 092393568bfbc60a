// What goes out on a peer's data channel: flow control against the channel's
// buffer, messages of one turn sent together, and small messages packed into
// one frame for a peer that reads packed frames.
import type { Logger } from '../core/types';
import { CAP_BINARY_CHUNKS, CAP_PACKED_FRAMES, encodeChannelMessage, encodeFrame, frameBytes, PackBuilder, packTexts, type ChannelMessage } from './messages';
import type { RtcDataChannelLike, RtcPeerConnectionLike } from '../../../shared/lib/rtc';
import { maxMessageBytes } from '../../../shared/lib/channelLimit';

/** Above this many queued bytes further sends wait for the channel to drain. */
export const SEND_HIGH_WATER = 1_048_576;
export const SEND_LOW_WATER = 262_144;
/**
 * To a peer that reads packed frames, a small message waits already above
 * this many queued bytes, and those that gathered go out packed together once
 * the channel drains to it: many files of a few KiB then cost the channel a
 * few large messages instead of thousands of small ones.
 */
export const PACK_ABOVE = 32_768;
/** A message larger than this always goes as itself. */
export const PACK_ITEM_MAX = 16_384;
/** A packed frame holds messages up to about this size in all. */
export const PACK_BYTES = 65_536;

/** The parts of a link its sends use. */
export interface SendingLink {
  pc: RtcPeerConnectionLike;
  channel?: RtcDataChannelLike;
  caps: Set<string>;
  /** Messages waiting for the channel to drain, framed as they go out. */
  outbox: ChannelMessage[];
  /** Messages sent in this turn while the channel still held earlier ones: they go together at its end. */
  turn?: ChannelMessage[];
}

export class ChannelSender {
  private readonly frameScratch = { buffer: new Uint8Array(0) };
  private readonly packScratch = { buffer: new Uint8Array(0) };

  constructor(private readonly logger: Logger) {}

  /**
   * Send one message on an open channel. While the channel's buffer is above
   * the high-water mark messages queue (in order) and go out as it drains.
   */
  send(link: SendingLink, ch: RtcDataChannelLike, msg: ChannelMessage): boolean {
    // A message larger than the far end takes would make the stack close the
    // channel, and with it the link: it is kept back, and only it fails.
    const limit = maxMessageBytes(link.pc);
    const bytes = frameBytes(msg, link.caps.has(CAP_BINARY_CHUNKS), limit);
    if (bytes > limit) {
      this.logger.debug('[nuvok] channel send failed', new Error(`a ${msg.type} message of ${bytes} bytes is larger than the ${limit} the channel takes`));
      return false;
    }
    try {
      if (link.turn) {
        link.turn.push(msg);
        return true;
      }
      const packing = link.caps.has(CAP_PACKED_FRAMES) && packable(msg);
      if (link.outbox.length > 0 || ch.bufferedAmount > (packing ? PACK_ABOVE : SEND_HIGH_WATER)) {
        // The first to wait says when the rest go: at the packing mark, or at the usual one.
        if (link.outbox.length === 0) ch.bufferedAmountLowThreshold = packing && ch.bufferedAmount <= SEND_HIGH_WATER ? PACK_ABOVE : SEND_LOW_WATER;
        link.outbox.push(msg);
        return true;
      }
      if (packing && ch.bufferedAmount > 0) {
        // The channel has not handed the last message on yet: what else this turn sends (a burst of
        // finished files' acknowledgements and next requests) goes with this one, packed.
        link.turn = [msg];
        queueMicrotask(() => this.endTurn(link));
        return true;
      }
      ch.send(this.frameOf(link, msg));
      return true;
    } catch (err) {
      this.logger.debug('[nuvok] channel send failed', err);
      return false;
    }
  }

  /**
   * A message as its frame, built as it is handed to the channel: the channel
   * copies what it sends, so chunk frames share one buffer instead of a new
   * 64 KiB one each.
   */
  private frameOf(link: SendingLink, msg: ChannelMessage): string | Uint8Array {
    return encodeFrame(msg, link.caps.has(CAP_BINARY_CHUNKS), this.frameScratch);
  }

  private endTurn(link: SendingLink): void {
    const turn = link.turn;
    link.turn = undefined;
    const ch = link.channel;
    if (!turn || !ch) return;
    link.outbox.push(...turn);
    this.drain(link);
    if (link.outbox.length > 0) ch.bufferedAmountLowThreshold = SEND_LOW_WATER;
  }

  /** Hands queued messages to the channel while it is below the high-water mark. */
  drain(link: SendingLink): void {
    const ch = link.channel;
    if (!ch) return;
    const packing = link.caps.has(CAP_PACKED_FRAMES);
    try {
      while (link.outbox.length > 0 && ch.readyState === 'open' && ch.bufferedAmount <= SEND_HIGH_WATER) {
        ch.send(packing ? this.nextPack(link) : this.frameOf(link, link.outbox.shift()!));
      }
    } catch (err) {
      this.logger.debug('[nuvok] channel send failed', err);
    }
  }

  /**
   * The messages at the head of the outbox as one frame: a run of small ones
   * of one kind (text, or binary chunks) packed together, else the first alone.
   */
  private nextPack(link: SendingLink): string | Uint8Array {
    const { outbox } = link;
    const binary = link.caps.has(CAP_BINARY_CHUNKS);
    const first = outbox[0];
    const isBinary = (m: ChannelMessage) => binary && m.type === 'chunk_data';
    if (!packable(first) || outbox.length < 2 || !packable(outbox[1]) || isBinary(outbox[1]) !== isBinary(first)) return this.frameOf(link, outbox.shift()!);
    if (!isBinary(first)) {
      const texts: string[] = [];
      let size = 2;
      while (outbox.length > 0 && packable(outbox[0]) && !isBinary(outbox[0])) {
        const text = outbox[0].type === 'chunk_data' ? (encodeFrame(outbox[0], false) as string) : encodeChannelMessage(outbox[0]);
        if (texts.length > 0 && size + text.length + 1 > PACK_BYTES) break;
        texts.push(text);
        size += text.length + 1;
        outbox.shift();
      }
      return texts.length === 1 ? texts[0] : packTexts(texts);
    }
    // Each frame is built in the kept frame buffer and copied into the kept pack buffer.
    const pack = new PackBuilder(this.packScratch);
    while (outbox.length > 0 && packable(outbox[0]) && isBinary(outbox[0])) {
      const frame = encodeFrame(outbox[0], true, this.frameScratch) as Uint8Array;
      if (pack.count > 0 && pack.size + frame.length + 4 > PACK_BYTES) break;
      pack.add(frame);
      outbox.shift();
    }
    return pack.count === 1 ? pack.single() : pack.frame();
  }
}

function packable(msg: ChannelMessage): boolean {
  if (msg.type === 'hello' || msg.type === 'manifest') return false;
  if (msg.type !== 'chunk_data') return true;
  return (msg.data?.length ?? (msg.base64Data?.length ?? 0)) <= PACK_ITEM_MAX;
}
