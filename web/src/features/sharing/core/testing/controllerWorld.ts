// A sharing controller over memory storage, a memory image store and fake time,
// with every signal, toast and clipboard call recorded.
import type { SignalPayload } from '../../../../services/signaling';
import { memoryStorage, type KeyValueStorage } from '../../../../shared/lib/storage';
import { FakeClock } from '../../../../shared/testing/fakeClock';
import { memoryImageStore } from '../imageStore';
import { SharingController, type ShareDevice, type SharingDeps } from '../sharingController';

export function makeController(options: { storage?: KeyValueStorage; connected?: boolean; desktop?: boolean; devices?: ShareDevice[] } = {}) {
  const clock = new FakeClock();
  const storage = options.storage ?? memoryStorage();
  const images = memoryImageStore(clock.now);
  const sent: Array<{ to: string; payload: SignalPayload }> = [];
  const toasts: Array<[string, Record<string, string | number> | undefined]> = [];
  const warnings: unknown[][] = [];
  const writes: Array<{ folderPath: string; relativePath: string; offset: number; base64Data: string; totalSize: number }> = [];
  const world = {
    connected: options.connected ?? true,
    pickedFolder: '/home/me/Pictures' as string | null,
    writeOk: true,
    activity: 0,
    copied: [] as Array<string | Blob>,
    elsewhere: [] as string[],
  };
  let seq = 0;
  const deps: SharingDeps = {
    send: (to, payload) => {
      if (!world.connected) return false;
      sent.push({ to, payload });
      return true;
    },
    storage,
    images,
    clock,
    random: () => ((seq++ * 7) % 36) / 36,
    deviceName: () => 'Desk',
    toast: (key, values) => void toasts.push([key, values]),
    notifyActivity: (count) => void (world.activity += count),
    copyText: async (text) => (world.copied.push(text), true),
    copyImage: async (blob) => (world.copied.push(blob), true),
    host: {
      isDesktop: options.desktop ?? true,
      pickFolder: async () => world.pickedFolder,
      writeFileChunk: async (request) => (writes.push(request), world.writeOk),
    },
    saveElsewhere: async (name) => (world.elsewhere.push(name), 'saved'),
    warn: (...args) => void warnings.push(args),
  };
  const controller = new SharingController(deps);
  controller.setDevices(options.devices ?? [{ id: 'PEER', name: 'Laptop', platform: 'linux', online: true }]);
  return { controller, clock, storage, images, sent, toasts, warnings, writes, world };
}
