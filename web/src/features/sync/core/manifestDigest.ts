import type { Manifest } from './types';

/** 32-bit FNV-1a over the manifest's entries exactly as received. */
export function manifestDigest(manifest: Manifest): string {
  let h = 0x811c9dc5;
  for (const e of manifest) {
    const text = `${e.id} ${e.hash} ${e.updatedAt} ${e.deleted === true ? '1' : '0'} ${e.size}`;
    for (let i = 0; i < text.length; i++) {
      h ^= text.charCodeAt(i);
      h = Math.imul(h, 16777619) >>> 0;
    }
  }
  return (h >>> 0).toString(16).padStart(8, '0');
}
