import type { DeviceKeyFile } from '../../platform/hostBridge';
import { memoryStorage } from '../../shared/lib/storage';
import type { BackupEnv } from './backup';

/** A key file that answers the native key commands with the given functions, recording each call. */
export function fakeKeyHost(replies: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  const invoke = async (command: string, args: Record<string, unknown>) => {
    calls.push({ command, args });
    const reply = replies[command];
    if (!reply) throw new Error(`unknown command ${command}`);
    return reply(args);
  };
  const host: DeviceKeyFile = {
    getOrCreateDeviceKey: (seedHex) => invoke('get_or_create_device_key', { seedHex }),
    overwriteDeviceKey: async (seedHex) => void (await invoke('overwrite_device_key', { seedHex })),
  };
  return { host, calls };
}

/** Deterministic bytes: 0, 1, 2, ... continuing across calls. */
export function countingBytes() {
  let next = 0;
  return (n: number) => {
    const out = new Uint8Array(n);
    for (let i = 0; i < n; i++) out[i] = next++ & 0xff;
    return out;
  };
}

export function testEnv(initial: Record<string, string> = {}, extra: Partial<BackupEnv> = {}) {
  const storage = memoryStorage(initial);
  const warnings: unknown[][] = [];
  const downloads: Array<{ name: string; text: string }> = [];
  const env: BackupEnv = {
    storage,
    session: memoryStorage(),
    randomBytes: countingBytes(),
    warn: (...args) => warnings.push(args),
    subtle: globalThis.crypto.subtle,
    now: () => new Date('2026-03-04T05:06:07.000Z'),
    download: (name, text) => downloads.push({ name, text }),
    api: { getDevices: async () => ({ devices: [] }), getPairings: async () => ({ pairings: [] }) },
    ...extra,
  };
  return { env, storage, warnings, downloads };
}
