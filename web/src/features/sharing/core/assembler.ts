// Reassembles chunked images. Transfers are kept per sender, so one device can
// neither fill another's transfer nor hold more than a few open at a time.
import type { Clock, TimerHandle } from '../../../shared/lib/clock';
import { buildDataUrl, isBase64Text } from './dataUrls';
import { MAX_IMAGE_BASE64_CHARS, MAX_PENDING_PER_SENDER, TRANSFER_TIMEOUT_MS } from './limits';
import type { ImageTransferMeta } from './shareSignals';

export interface AssembledImage<Extra> {
  meta: ImageTransferMeta;
  dataUrl: string;
  extra: Extra;
}

interface PendingTransfer<Extra> {
  meta: ImageTransferMeta;
  chunks: Array<string | undefined>;
  received: number;
  length: number;
  timer: TimerHandle;
  extra: Extra;
}

/** Why a start was not taken. */
export type BeginRefusal = 'duplicate' | 'tooManyPending';

export class ImageShareAssembler<Extra = undefined> {
  private readonly transfers = new Map<string, PendingTransfer<Extra>>();

  constructor(
    private readonly clock: Pick<Clock, 'setTimeout' | 'clearTimeout'>,
    private readonly onTimeout: (transferId: string, senderId: string) => void,
  ) {}

  /** Starts a transfer; `extra` (the sender's name and platform) leaves with it. */
  begin(senderId: string, meta: ImageTransferMeta, extra: Extra): BeginRefusal | null {
    const key = transferKey(senderId, meta.transferId);
    if (this.transfers.has(key)) return 'duplicate';
    if (this.pendingFrom(senderId) >= MAX_PENDING_PER_SENDER) return 'tooManyPending';
    const timer = this.clock.setTimeout(() => {
      if (this.transfers.delete(key)) this.onTimeout(meta.transferId, senderId);
    }, TRANSFER_TIMEOUT_MS);
    this.transfers.set(key, { meta, chunks: new Array(meta.totalChunks), received: 0, length: 0, timer, extra });
    return null;
  }

  /** Stores one slice; answers the image when that slice completed it. */
  addChunk(senderId: string, transferId: string, index: number, data: string): AssembledImage<Extra> | null {
    const key = transferKey(senderId, transferId);
    const transfer = this.transfers.get(key);
    if (!transfer || !Number.isInteger(index) || index < 0 || index >= transfer.chunks.length) return null;
    if (transfer.chunks[index] !== undefined) return null;
    transfer.chunks[index] = data;
    transfer.received += 1;
    transfer.length += data.length;
    if (transfer.length > MAX_IMAGE_BASE64_CHARS) {
      this.drop(key, transfer);
      return null;
    }
    if (transfer.received < transfer.chunks.length) return null;
    this.drop(key, transfer);
    const base64 = transfer.chunks.join('');
    if (!isBase64Text(base64)) return null;
    return { meta: transfer.meta, dataUrl: buildDataUrl(base64, transfer.meta.mime), extra: transfer.extra };
  }

  pendingCount(): number {
    return this.transfers.size;
  }

  /** Drops every pending transfer (the screen that owns the assembler ends). */
  dispose(): void {
    for (const [key, transfer] of this.transfers) this.drop(key, transfer);
  }

  private pendingFrom(senderId: string): number {
    let count = 0;
    const prefix = `${senderId}\n`;
    for (const key of this.transfers.keys()) if (key.startsWith(prefix)) count++;
    return count;
  }

  private drop(key: string, transfer: PendingTransfer<Extra>): void {
    this.clock.clearTimeout(transfer.timer);
    this.transfers.delete(key);
  }
}

const transferKey = (senderId: string, transferId: string) => `${senderId}\n${transferId}`;
