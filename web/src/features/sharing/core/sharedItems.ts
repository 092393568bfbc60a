// The share history: one list, newest first, kept whole in web storage.
import type { KeyValueStorage } from '../../../shared/lib/storage';

export interface SharedItem {
  id: string;
  kind: 'text' | 'image';
  /** The text; for an image its caption ("" when none). */
  text: string;
  imageId?: string;
  imageMime?: string;
  imageWidth?: number;
  imageHeight?: number;
  imageSize?: number;
  direction: 'sent' | 'received';
  peerName: string;
  peerPlatform?: string;
  /** ISO-8601 in UTC. */
  receivedAt: string;
  read: boolean;
}

export const HISTORY_KEY = 'nuvok.sharedItems';
export const OLD_HISTORY_KEY = 'nuvok.receivedTexts';

type Stored = Record<string, unknown>;

const str = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

/** One stored element as an item; older records name the peer `fromName` and `fromPlatform`. */
export function itemFromStored(raw: unknown, position: number, now: number): SharedItem {
  const s: Stored = raw && typeof raw === 'object' ? (raw as Stored) : {};
  const item: SharedItem = {
    id: s.id !== undefined && s.id !== null ? String(s.id) : `${String(now)}-${String(position)}`,
    kind: s.kind === 'image' ? 'image' : 'text',
    text: str(s.text) ?? '',
    direction: s.direction === 'sent' ? 'sent' : 'received',
    peerName: str(s.peerName) ?? str(s.fromName) ?? '',
    receivedAt: str(s.receivedAt) || new Date(now).toISOString(),
    read: typeof s.read === 'boolean' ? s.read : true,
  };
  const imageId = str(s.imageId);
  if (imageId !== undefined) item.imageId = imageId;
  const imageMime = str(s.imageMime);
  if (imageMime !== undefined) item.imageMime = imageMime;
  const width = num(s.imageWidth);
  if (width !== undefined) item.imageWidth = width;
  const height = num(s.imageHeight);
  if (height !== undefined) item.imageHeight = height;
  const size = num(s.imageSize);
  if (size !== undefined) item.imageSize = size;
  const platform = str(s.peerPlatform) ?? str(s.fromPlatform);
  if (platform !== undefined) item.peerPlatform = platform;
  return item;
}

/** The history at start: the current key, else the older one (which is then removed). */
export function loadHistory(storage: KeyValueStorage, now: number): SharedItem[] {
  let raw: string | null = null;
  try {
    raw = storage.getItem(HISTORY_KEY) ?? storage.getItem(OLD_HISTORY_KEY);
  } catch {
    raw = null;
  }
  let items: SharedItem[] = [];
  if (raw) {
    try {
      const parsed: unknown = JSON.parse(raw);
      if (Array.isArray(parsed)) items = parsed.map((element, i) => itemFromStored(element, i, now));
    } catch {
      items = [];
    }
  }
  try {
    storage.removeItem(OLD_HISTORY_KEY);
  } catch {
    // nothing to remove, or storage refused: the next start tries again
  }
  return items;
}

/**
 * Writes the whole history. When storage refuses it (full), the oldest items
 * are left out until it fits; answers the items that no longer fit.
 */
export function saveHistory(storage: KeyValueStorage, items: readonly SharedItem[]): SharedItem[] {
  let kept = items.length;
  for (;;) {
    try {
      storage.setItem(HISTORY_KEY, JSON.stringify(items.slice(0, kept)));
      return items.slice(kept);
    } catch (error) {
      if (kept === 0) {
        console.warn('[share] history could not be stored', error);
        return [];
      }
      // Halve what is left out each round: a full storage is found in a few tries.
      kept = Math.max(0, kept - Math.max(1, Math.ceil((items.length - kept + 1) / 2)));
    }
  }
}
