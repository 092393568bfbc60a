// The composer's decisions, apart from its view.
import type { PreparedImage } from './shareSignals';
import type { ShareDevice } from './sharingController';

/** Images above this size get a re-encoded candidate; one of exactly this size does not. */
export const RECODE_THRESHOLD_BYTES = 1_572_864;
/** Longest edge of a re-encoded image. */
export const RECODE_MAX_EDGE = 2048;
export const RECODE_QUALITY = 0.85;
/** Pause between the prepared image and the hand-over. */
export const SEND_PAUSE_MS = 600;

export function needsCandidate(sizeBytes: number): boolean {
  return sizeBytes > RECODE_THRESHOLD_BYTES;
}

/** The size of a re-encoded image: never enlarged, at least one pixel each way. */
export function downscaledSize(width: number, height: number, maxEdge = RECODE_MAX_EDGE): { width: number; height: number } {
  const factor = Math.min(1, maxEdge / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * factor)), height: Math.max(1, Math.round(height * factor)) };
}

/** The remembered device when it is online, else the only online device, else none. */
export function chooseRecipient(devices: readonly ShareDevice[], rememberedId: string | null): string | null {
  const online = devices.filter((d) => d.online);
  if (rememberedId && online.some((d) => d.id === rememberedId)) return rememberedId;
  return online.length === 1 ? online[0].id : null;
}

export function canSend(input: { text: string; hasImage: boolean; recipient: string | null; preparing: boolean }): boolean {
  return (input.text.trim() !== '' || input.hasImage) && input.recipient !== null && !input.preparing;
}

/** The file types a paste or drop may attach. */
export function firstImageFile<T extends { type: string }>(files: Iterable<T>): T | null {
  for (const file of files) if (file.type.startsWith('image/')) return file;
  return null;
}

/**
 * The image that goes out: none without a file, the candidate when the
 * original is not asked for, else the file unchanged. A file that cannot be
 * read fails the send: it never goes out as a text share of its caption.
 */
export async function imageToSend(
  file: Blob | null,
  candidate: PreparedImage | null,
  sendOriginal: boolean,
  prepareOriginal: (file: Blob) => Promise<PreparedImage>,
): Promise<PreparedImage | null> {
  if (!file) return null;
  if (!sendOriginal && candidate) return candidate;
  return prepareOriginal(file);
}

/** The paired devices a share can go to: those whose pairing is accepted, as the session lists them. */
export function shareDevicesOf(
  devices: ReadonlyArray<{ id: string; name: string; platform?: string; online: boolean; status?: string }>,
): ShareDevice[] {
  return devices
    .filter((d) => d.status === undefined || d.status === 'accepted')
    .map((d) => ({ id: d.id, name: d.name, platform: d.platform, online: d.online }));
}
