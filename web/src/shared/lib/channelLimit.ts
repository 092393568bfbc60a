// The largest message a data channel may be handed. A browser's stack closes
// the whole channel when one message is larger than the far end takes, so
// every sender checks first and keeps such a message back instead.

/** What the far end takes when the connection does not say: the figure browsers announce for themselves. */
export const DEFAULT_MAX_MESSAGE_BYTES = 262_144;

/** The part of a peer connection that tells the far end's limit. */
export interface SctpLimitSource {
  readonly sctp?: { readonly maxMessageSize?: number } | null;
}

/** Bytes one message may have on this connection's channels. */
export function maxMessageBytes(pc: SctpLimitSource | undefined): number {
  const size = pc?.sctp?.maxMessageSize;
  // 0 would mean no limit; a stack that answers so is not believed blindly.
  return typeof size === 'number' && size > 0 ? size : DEFAULT_MAX_MESSAGE_BYTES;
}

const encoder = new TextEncoder();

/** Whether a text frame fits in `limit` bytes of UTF-8 (each UTF-16 unit takes one to three bytes). */
export function textFits(text: string, limit: number): boolean {
  if (text.length > limit) return false;
  if (text.length * 3 <= limit) return true;
  return encoder.encode(text).length <= limit;
}
