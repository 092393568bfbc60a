// The share history, the viewer and the relay of shares: sending, receiving,
// reassembly and the operations on history items. Views read its state and
// call its operations; everything from the page comes in through SharingDeps.
import type { SignalPayload } from '../../../services/signaling';
import { enDictionary, type TextKey } from '../../../shared/i18n';
import type { Clock } from '../../../shared/lib/clock';
import type { KeyValueStorage } from '../../../shared/lib/storage';
import { ImageShareAssembler } from './assembler';
import { dataUrlBase64, dataUrlToBlob, isPlainImageMime } from './dataUrls';
import { savedImageName } from './fileNames';
import type { SharedImageStore } from './imageStore';
import { MAX_IMAGE_BASE64_CHARS, MAX_TEXT_CHARS } from './limits';
import { writeBlobToFolder, type ChunkWriter } from './saveImage';
import { loadHistory, saveHistory, type SharedItem } from './sharedItems';
import { makeShareId } from './shareIds';
import { imageShareSignals, parseShareSignal, textShareSignal, type ImageMeta, type PreparedImage, type ShareSignal } from './shareSignals';

export const LAST_PEER_KEY = 'nuvok.lastSharePeerId';
export const SAVE_DIR_KEY = 'nuvok.shareSaveDir';

/** A paired device as sharing sees it. */
export interface ShareDevice {
  id: string;
  name: string;
  platform?: string;
  online: boolean;
}

export interface ShareViewerState {
  open: boolean;
  id: string | null;
  kind: 'text' | 'image';
  text: string;
  imageId: string | null;
  imageMeta: { width: number; height: number; sizeBytes: number; mime: string } | null;
  fromName: string;
  direction: 'sent' | 'received';
  receivedAt: string;
  isNew: boolean;
}

export interface SharingState {
  items: readonly SharedItem[];
  viewer: ShareViewerState;
}

export type ToastValues = Record<string, string | number>;

/** Saving where the host has no folder commands: a save-file picker, else a download. */
export type SaveElsewhere = (fileName: string, blob: Blob) => Promise<'saved' | 'cancelled'>;

export interface DesktopSaveHost extends ChunkWriter {
  isDesktop: boolean;
  pickFolder(): Promise<string | null>;
}

export interface SharingDeps {
  /** Emits one signal; false when there is no server connection to carry it. */
  send(toDeviceId: string, payload: SignalPayload): boolean;
  storage: KeyValueStorage;
  images: SharedImageStore;
  clock: Clock;
  random?: () => number;
  deviceName(): string;
  toast(key: TextKey, values?: ToastValues): void;
  notifyActivity(count: number): void;
  copyText(text: string): Promise<boolean>;
  copyImage(blob: Blob): Promise<boolean>;
  host: DesktopSaveHost | null;
  saveElsewhere: SaveElsewhere;
  warn?: (...args: unknown[]) => void;
}

export interface ShareRequest {
  text: string;
  image: PreparedImage | null;
  peerId: string;
}

const closedViewer: ShareViewerState = {
  open: false,
  id: null,
  kind: 'text',
  text: '',
  imageId: null,
  imageMeta: null,
  fromName: '',
  direction: 'received',
  receivedAt: '',
  isNew: false,
};

interface SenderInfo {
  name: string;
  platform?: string;
}

export class SharingController {
  private state: SharingState;
  private devices: readonly ShareDevice[] = [];
  private readonly listeners = new Set<() => void>();
  private readonly assembler: ImageShareAssembler<SenderInfo>;
  private readonly warn: (...args: unknown[]) => void;

  constructor(private readonly deps: SharingDeps) {
    this.warn = deps.warn ?? ((...args) => console.warn(...args));
    this.state = { items: loadHistory(deps.storage, deps.clock.now()), viewer: closedViewer };
    this.assembler = new ImageShareAssembler<SenderInfo>(deps.clock, (transferId) =>
      this.warn('[share] image transfer timed out', transferId),
    );
  }

  getState = (): SharingState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  /** The paired devices as the session lists them now. */
  setDevices(devices: readonly ShareDevice[]): void {
    this.devices = devices;
  }

  dispose(): void {
    this.assembler.dispose();
    this.listeners.clear();
  }

  // Sending

  /** Sends one composed share; answers whether it went out (and was recorded). */
  sendShare({ text, image, peerId }: ShareRequest): boolean {
    const device = this.devices.find((d) => d.id === peerId);
    const peerName = device?.name || enDictionary.appName;
    try {
      this.deps.storage.setItem(LAST_PEER_KEY, peerId);
    } catch {
      // remembering the recipient is a convenience
    }
    if (text.length > MAX_TEXT_CHARS) {
      this.deps.toast('shareTextTooLong');
      return false;
    }
    const fromName = this.deps.deviceName();
    let signals: ShareSignal[];
    let base64 = '';
    if (image) {
      base64 = dataUrlBase64(image.dataUrl);
      if (!isPlainImageMime(image.mime) || base64.length > MAX_IMAGE_BASE64_CHARS) {
        this.deps.toast('shareImageTooLarge');
        return false;
      }
      const meta: ImageMeta = { mime: image.mime, caption: text, width: image.width, height: image.height, sizeBytes: image.sizeBytes };
      signals = imageShareSignals(base64, meta, fromName, () => this.newId());
    } else {
      signals = [textShareSignal(text, fromName)];
    }
    for (const signal of signals) {
      if (!this.deps.send(peerId, signal as unknown as SignalPayload)) {
        this.deps.toast('shareNotConnected');
        return false;
      }
    }
    const id = this.newId();
    const item: SharedItem = { id, kind: image ? 'image' : 'text', text, direction: 'sent', peerName, receivedAt: this.nowIso(), read: true };
    if (image) {
      this.storeImage(id, image.dataUrl, image.mime);
      Object.assign(item, { imageId: id, imageMime: image.mime, imageWidth: image.width, imageHeight: image.height, imageSize: image.sizeBytes });
    }
    if (device?.platform) item.peerPlatform = device.platform;
    this.setItems([item, ...this.state.items]);
    this.deps.toast(image ? 'toastImageSent' : 'toastTextSent', { name: peerName });
    return true;
  }

  // Receiving

  /** One relayed share signal from an accepted peer. */
  handleSignal(fromDeviceId: string, payload: SignalPayload): void {
    const signal = parseShareSignal(payload);
    if (!signal) {
      this.warn('[share] ignored a malformed share signal', typeof payload.type === 'string' ? payload.type : '');
      return;
    }
    const sender = (): SenderInfo => {
      const device = this.devices.find((d) => d.id === fromDeviceId);
      return { name: 'fromName' in signal && signal.fromName ? signal.fromName : enDictionary.appName, platform: device?.platform };
    };
    switch (signal.type) {
      case 'text_share':
        this.receiveText(signal.text, sender());
        return;
      case 'image_share': {
        const { mime, caption, width, height, sizeBytes } = signal;
        this.receiveImage(`data:${mime};base64,${signal.data}`, { mime, caption, width, height, sizeBytes }, sender());
        return;
      }
      case 'image_share_start': {
        const { transferId, mime, caption, width, height, sizeBytes, totalChunks } = signal;
        const refused = this.assembler.begin(fromDeviceId, { transferId, mime, caption, width, height, sizeBytes, totalChunks }, sender());
        if (refused === 'tooManyPending') this.warn('[share] too many image transfers pending from one device', fromDeviceId);
        return;
      }
      case 'image_share_chunk': {
        const done = this.assembler.addChunk(fromDeviceId, signal.transferId, signal.index, signal.data);
        if (done) this.receiveImage(done.dataUrl, done.meta, done.extra);
        return;
      }
    }
  }

  private receiveText(text: string, from: SenderInfo): void {
    const item: SharedItem = { id: this.newId(), kind: 'text', text, direction: 'received', peerName: from.name, receivedAt: this.nowIso(), read: true };
    if (from.platform) item.peerPlatform = from.platform;
    this.setItems([item, ...this.state.items], {
      ...closedViewer,
      open: true,
      id: item.id,
      text,
      fromName: from.name,
      receivedAt: item.receivedAt,
      isNew: true,
    });
    this.deps.toast('toastNewTextShare', { name: from.name });
    this.deps.notifyActivity(1);
  }

  private receiveImage(dataUrl: string, meta: ImageMeta, from: SenderInfo): void {
    const id = this.newId();
    if (!this.storeImage(id, dataUrl, meta.mime)) return;
    const item: SharedItem = {
      id,
      kind: 'image',
      text: meta.caption,
      imageId: id,
      imageMime: meta.mime,
      imageWidth: meta.width,
      imageHeight: meta.height,
      imageSize: meta.sizeBytes,
      direction: 'received',
      peerName: from.name,
      receivedAt: this.nowIso(),
      read: true,
    };
    if (from.platform) item.peerPlatform = from.platform;
    this.setItems([item, ...this.state.items], {
      open: true,
      id,
      kind: 'image',
      text: meta.caption,
      imageId: id,
      imageMeta: { width: meta.width, height: meta.height, sizeBytes: meta.sizeBytes, mime: meta.mime },
      fromName: from.name,
      direction: 'received',
      receivedAt: item.receivedAt,
      isNew: true,
    });
    this.deps.toast('toastNewImageShare', { name: from.name });
    this.deps.notifyActivity(1);
  }

  /** Stores the image bytes without waiting; false when the data URL does not decode. */
  private storeImage(id: string, dataUrl: string, mime: string): boolean {
    let blob: Blob;
    try {
      blob = dataUrlToBlob(dataUrl);
    } catch (error) {
      this.warn('[share] image does not decode', error);
      return false;
    }
    this.deps.images.put(id, blob, mime).catch((error: unknown) => this.warn('[share] storing an image failed', error));
    return true;
  }

  // Operations on history items

  openSharedItem(item: SharedItem): void {
    const image = item.kind === 'image';
    const viewer: ShareViewerState = {
      open: true,
      id: item.id,
      kind: item.kind,
      text: item.text,
      imageId: image ? (item.imageId ?? null) : null,
      imageMeta: image
        ? { width: item.imageWidth ?? 0, height: item.imageHeight ?? 0, sizeBytes: item.imageSize ?? 0, mime: item.imageMime ?? '' }
        : null,
      fromName: item.peerName,
      direction: item.direction,
      receivedAt: item.receivedAt,
      isNew: false,
    };
    const items = item.read ? this.state.items : this.state.items.map((i) => (i.id === item.id ? { ...i, read: true } : i));
    this.setItems(items, viewer);
  }

  closeViewer(): void {
    this.emit({ ...this.state, viewer: { ...this.state.viewer, open: false } });
  }

  deleteSharedItem(id: string): void {
    const item = this.state.items.find((i) => i.id === id);
    if (item?.imageId) void this.deps.images.delete(item.imageId);
    this.setItems(this.state.items.filter((i) => i.id !== id));
    this.deps.toast('toastTextDeleted');
  }

  clearSharedItems(): void {
    for (const item of this.state.items) if (item.imageId) void this.deps.images.delete(item.imageId);
    this.setItems([]);
    this.deps.toast('toastHistoryCleared');
  }

  async copySharedText(text: string): Promise<void> {
    const ok = await this.deps.copyText(text).catch(() => false);
    this.deps.toast(ok ? 'toastClipboardCopied' : 'toastClipboardError');
  }

  async copySharedImage(imageId: string): Promise<void> {
    const record = await this.deps.images.get(imageId);
    const ok = record ? await this.deps.copyImage(record.blob).catch(() => false) : false;
    this.deps.toast(ok ? 'toastImageCopied' : 'toastClipboardError');
  }

  async saveSharedImage(imageId: string): Promise<void> {
    const record = await this.deps.images.get(imageId);
    if (!record) {
      this.deps.toast('toastImageSaveError');
      return;
    }
    const fileName = savedImageName(this.deps.clock.now(), record.mime);
    try {
      const host = this.deps.host;
      if (host?.isDesktop) {
        let folder = this.readSaveDir();
        if (!folder) {
          folder = await host.pickFolder();
          if (!folder) return;
          this.deps.storage.setItem(SAVE_DIR_KEY, folder);
        }
        const ok = await writeBlobToFolder(host, folder, fileName, record.blob);
        this.deps.toast(ok ? 'toastImageSaved' : 'toastImageSaveError');
        return;
      }
      if ((await this.deps.saveElsewhere(fileName, record.blob)) === 'saved') this.deps.toast('toastImageSaved');
    } catch (error) {
      this.warn('[share] saving an image failed', error);
      this.deps.toast('toastImageSaveError');
    }
  }

  private readSaveDir(): string | null {
    try {
      return this.deps.storage.getItem(SAVE_DIR_KEY) || null;
    } catch {
      return null;
    }
  }

  // State

  private setItems(items: readonly SharedItem[], viewer: ShareViewerState = this.state.viewer): void {
    const dropped = saveHistory(this.deps.storage, items);
    if (dropped.length > 0) {
      this.warn('[share] storage is full: the oldest history items were removed', dropped.length);
      for (const item of dropped) if (item.imageId) void this.deps.images.delete(item.imageId);
      items = items.slice(0, items.length - dropped.length);
    }
    this.emit({ items, viewer });
  }

  private emit(state: SharingState): void {
    this.state = state;
    for (const listener of [...this.listeners]) listener();
  }

  private newId(): string {
    return makeShareId(this.deps.clock.now(), this.deps.random);
  }

  private nowIso(): string {
    return new Date(this.deps.clock.now()).toISOString();
  }
}
