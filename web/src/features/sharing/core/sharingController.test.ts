import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../../../shared/lib/storage';
import { flush } from '../../../shared/testing/fakeClock';
import { imageExtensionForMime, savedImageName, screenshotFileName } from './fileNames';
import { HISTORY_KEY, OLD_HISTORY_KEY } from './sharedItems';
import { LAST_PEER_KEY, SAVE_DIR_KEY } from './sharingController';
import { makeController } from './testing/controllerWorld';

const png = (base64: string) => ({ dataUrl: `data:image/png;base64,${base64}`, mime: 'image/png', width: 2, height: 1, sizeBytes: 4, original: true });
const stored = (storage: { getItem(k: string): string | null }) => JSON.parse(storage.getItem(HISTORY_KEY) ?? 'null');

describe('sending', () => {
  it('sends a text, remembers the recipient and records the item as sent', () => {
    const w = makeController();
    expect(w.controller.sendShare({ text: 'hello', image: null, peerId: 'PEER' })).toBe(true);
    expect(w.sent).toEqual([{ to: 'PEER', payload: { type: 'text_share', text: 'hello', fromName: 'Desk' } }]);
    expect(w.storage.getItem(LAST_PEER_KEY)).toBe('PEER');
    expect(stored(w.storage)).toEqual([
      expect.objectContaining({ kind: 'text', text: 'hello', direction: 'sent', peerName: 'Laptop', peerPlatform: 'linux', read: true }),
    ]);
    expect(w.toasts).toEqual([['toastTextSent', { name: 'Laptop' }]]);
  });

  it('records nothing and says so when there is no server connection', () => {
    const w = makeController({ connected: false });
    expect(w.controller.sendShare({ text: 'hello', image: png('AAAA'), peerId: 'PEER' })).toBe(false);
    expect(w.controller.getState().items).toEqual([]);
    expect(w.images.ids()).toEqual([]);
    expect(w.toasts).toEqual([['shareNotConnected', undefined]]);
  });

  it('sends an image with its caption, stores its bytes and names an unknown recipient by the product', async () => {
    const w = makeController();
    w.controller.sendShare({ text: 'look', image: png('iVBORw=='), peerId: 'OTHER' });
    await flush();
    const [item] = w.controller.getState().items;
    expect(w.sent[0].payload).toMatchObject({ type: 'image_share', caption: 'look', data: 'iVBORw==', mime: 'image/png', width: 2, height: 1, sizeBytes: 4 });
    expect(item).toMatchObject({ kind: 'image', imageId: item.id, imageMime: 'image/png', imageSize: 4, peerName: 'Nu-Vok' });
    expect(item.peerPlatform).toBeUndefined();
    expect(w.images.ids()).toEqual([item.id]);
  });
});

describe('receiving', () => {
  it('opens a received text at once, stores it read and counts it as activity', () => {
    const w = makeController();
    w.controller.handleSignal('PEER', { type: 'text_share', text: 'hi there', fromName: '' });
    const { items, viewer } = w.controller.getState();
    expect(items[0]).toMatchObject({ direction: 'received', peerName: 'Nu-Vok', peerPlatform: 'linux', read: true });
    expect(viewer).toMatchObject({ open: true, kind: 'text', text: 'hi there', isNew: true, direction: 'received' });
    expect(w.toasts).toEqual([['toastNewTextShare', { name: 'Nu-Vok' }]]);
    expect(w.world.activity).toBe(1);
  });

  it('assembles a chunked image and records it with the name kept from its start', async () => {
    const w = makeController();
    w.controller.handleSignal('PEER', { type: 'image_share_start', transferId: '1-a', mime: 'image/jpeg', caption: 'cap', width: 3, height: 2, sizeBytes: 6, totalChunks: 2, fromName: 'Phone' });
    w.controller.handleSignal('PEER', { type: 'image_share_chunk', transferId: '1-a', index: 1, data: 'BBBB' });
    w.controller.handleSignal('PEER', { type: 'image_share_chunk', transferId: '1-a', index: 0, data: 'AAAA' });
    await flush();
    const { items, viewer } = w.controller.getState();
    expect(items[0]).toMatchObject({ kind: 'image', text: 'cap', imageMime: 'image/jpeg', imageWidth: 3, peerName: 'Phone' });
    expect(viewer).toMatchObject({ kind: 'image', isNew: true, imageMeta: { width: 3, height: 2, sizeBytes: 6, mime: 'image/jpeg' } });
    const record = await w.images.get(items[0].imageId!);
    expect(new Uint8Array(await record!.blob.arrayBuffer())).toEqual(new Uint8Array([0, 0, 0, 4, 16, 65]));
  });

  it('ignores a malformed share and warns once', () => {
    const w = makeController();
    w.controller.handleSignal('PEER', { type: 'image_share', mime: 'text/html', data: 'AAAA' });
    expect(w.controller.getState().items).toEqual([]);
    expect(w.warnings).toHaveLength(1);
  });
});

describe('history', () => {
  it('migrates the older key: peer fields renamed, read by default, the old key removed', () => {
    const storage = memoryStorage({
      [OLD_HISTORY_KEY]: JSON.stringify([
        { id: 'a', text: 'one', fromName: 'Old PC', fromPlatform: 'windows', receivedAt: '2024-01-01T00:00:00.000Z' },
        { kind: 'image', imageId: 'img', direction: 'sent', read: false, peerName: 'P', receivedAt: '' },
        'junk',
      ]),
    });
    const w = makeController({ storage });
    const items = w.controller.getState().items;
    expect(items[0]).toEqual({ id: 'a', kind: 'text', text: 'one', direction: 'received', peerName: 'Old PC', peerPlatform: 'windows', receivedAt: '2024-01-01T00:00:00.000Z', read: true });
    expect(items[1]).toMatchObject({ id: `${w.clock.now()}-1`, kind: 'image', imageId: 'img', direction: 'sent', read: false, receivedAt: new Date(w.clock.now()).toISOString() });
    expect(items[2]).toMatchObject({ id: `${w.clock.now()}-2`, kind: 'text', text: '', peerName: '' });
    expect(storage.getItem(OLD_HISTORY_KEY)).toBeNull();
  });

  it.each([['not json {'], ['{"an":"object"}']])('starts empty from stored %j', (raw) => {
    const w = makeController({ storage: memoryStorage({ [HISTORY_KEY]: raw }) });
    expect(w.controller.getState().items).toEqual([]);
  });

  it('deletes one item with its image, and clears every image', async () => {
    const w = makeController();
    w.controller.sendShare({ text: '', image: png('AAAA'), peerId: 'PEER' });
    w.controller.sendShare({ text: '', image: png('BBBB'), peerId: 'PEER' });
    w.controller.sendShare({ text: 'x', image: null, peerId: 'PEER' });
    await flush();
    const [, second, first] = w.controller.getState().items;
    w.controller.deleteSharedItem(second.id);
    await flush();
    expect(w.images.ids()).toEqual([first.imageId]);
    w.controller.clearSharedItems();
    await flush();
    expect(w.images.ids()).toEqual([]);
    expect(stored(w.storage)).toEqual([]);
    expect(w.toasts.slice(-2).map(([key]) => key)).toEqual(['toastTextDeleted', 'toastHistoryCleared']);
  });

  it('leaves out the oldest items, and their images, when storage is full', async () => {
    const inner = memoryStorage();
    const storage = {
      ...inner,
      setItem: (key: string, value: string) => {
        if (value.length > 600) throw new DOMException('full', 'QuotaExceededError');
        inner.setItem(key, value);
      },
    };
    const w = makeController({ storage });
    for (let i = 0; i < 10; i++) w.controller.sendShare({ text: `text ${i}`, image: i === 0 ? png('AAAA') : null, peerId: 'PEER' });
    await flush();
    const items = w.controller.getState().items;
    expect(items.length).toBeLessThan(10);
    expect(items[0].text).toBe('text 9');
    expect(stored(inner).map((i: { text: string }) => i.text)).toEqual(items.map((i) => i.text));
    expect(w.images.ids()).toEqual([]);
  });

  it('opening an unread item marks it read', () => {
    const storage = memoryStorage({ [HISTORY_KEY]: JSON.stringify([{ id: 'u', text: 't', read: false, receivedAt: 'x' }]) });
    const w = makeController({ storage });
    w.controller.openSharedItem(w.controller.getState().items[0]);
    expect(w.controller.getState().viewer).toMatchObject({ open: true, id: 'u', isNew: false, imageMeta: null });
    expect(stored(storage)[0].read).toBe(true);
  });
});

describe('saving and copying', () => {
  it.each([
    ['image/jpeg', 'jpg'],
    ['image/webp', 'webp'],
    ['image/gif', 'gif'],
    ['image/svg+xml', 'svg'],
    ['image/bmp', 'bmp'],
    ['image/avif', 'avif'],
    ['image/heic', 'png'],
    ['image/png', 'png'],
  ])('saves %s with the extension %s', (mime, ext) => {
    expect(imageExtensionForMime(mime)).toBe(ext);
  });

  it('names saved images and screenshots by the UTC time', () => {
    const at = Date.parse('2026-03-04T05:06:07.890Z');
    expect(savedImageName(at, 'image/jpeg')).toBe('nuvok-20260304050607.jpg');
    expect(screenshotFileName(at)).toBe('screenshot-2026-03-04T05-06-07.png');
  });

  it('asks for a folder once on the desktop, then writes the image in slices into it', async () => {
    const w = makeController();
    const bytes = 'A'.repeat(Math.ceil((262_144 + 10) / 3) * 4);
    w.controller.sendShare({ text: '', image: { ...png(bytes), mime: 'image/webp' }, peerId: 'PEER' });
    await flush();
    const { imageId } = w.controller.getState().items[0];
    await w.controller.saveSharedImage(imageId!);
    expect(w.storage.getItem(SAVE_DIR_KEY)).toBe('/home/me/Pictures');
    expect(w.writes.map((c) => [c.folderPath, c.relativePath, c.offset, c.totalSize])).toEqual([
      ['/home/me/Pictures', `nuvok-${new Date(w.clock.now()).toISOString().replace(/\D/g, '').slice(0, 14)}.webp`, 0, 262_155],
      ['/home/me/Pictures', expect.any(String), 262_144, 262_155],
    ]);
    expect(w.toasts.at(-1)).toEqual(['toastImageSaved', undefined]);
  });

  it('shows no toast and stores no folder when the picker is cancelled; a failed write says so', async () => {
    const w = makeController();
    w.controller.sendShare({ text: '', image: png('AAAA'), peerId: 'PEER' });
    await flush();
    const { imageId } = w.controller.getState().items[0];
    w.world.pickedFolder = null;
    const before = w.toasts.length;
    await w.controller.saveSharedImage(imageId!);
    expect(w.toasts.length).toBe(before);
    expect(w.storage.getItem(SAVE_DIR_KEY)).toBeNull();
    w.world.pickedFolder = '/tmp/x';
    w.world.writeOk = false;
    await w.controller.saveSharedImage(imageId!);
    expect(w.toasts.at(-1)).toEqual(['toastImageSaveError', undefined]);
  });

  it('reports a missing image when saving or copying it', async () => {
    const w = makeController();
    await w.controller.saveSharedImage('gone');
    await w.controller.copySharedImage('gone');
    expect(w.toasts).toEqual([['toastImageSaveError', undefined], ['toastClipboardError', undefined]]);
  });

  it('saves through the page elsewhere than the desktop', async () => {
    const w = makeController({ desktop: false });
    w.controller.sendShare({ text: '', image: png('AAAA'), peerId: 'PEER' });
    await flush();
    await w.controller.saveSharedImage(w.controller.getState().items[0].imageId!);
    expect(w.world.elsewhere).toEqual([expect.stringMatching(/^nuvok-\d{14}\.png$/)]);
    expect(w.toasts.at(-1)).toEqual(['toastImageSaved', undefined]);
  });
});
