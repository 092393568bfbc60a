import type { NativeHost } from '../../platform/desktop/nativeHost';
import { memoryStorage } from '../server/settings';
import type { BackupEnv } from './backup';

/** A native page API that answers the key commands with the given functions. */
export function fakeKeyHost(replies: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  const host: NativeHost = {
    async invoke<T>(command: string, args: Record<string, unknown> = {}) {
      calls.push({ command, args });
      const reply = replies[command];
      if (!reply) throw new Error(`unknown command ${command}`);
      return (await reply(args)) as T;
    },
    listen: async () => () => {},
    frameUrl: () => '',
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
