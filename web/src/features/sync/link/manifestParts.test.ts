import { describe, expect, it } from 'vitest';
import type { Manifest } from '../core/types';
import { utf8Length } from '../core/utf8Length';
import { sendManifestOver } from './manifestParts';
import { CAP_MANIFEST_PARTS, encodeChannelMessage, type ChannelMessage, type ManifestMessage } from './messages';

/** Entries with names of one to three bytes a character, and a tombstone now and then. */
function manifestOf(count: number): Manifest {
  return Array.from({ length: count }, (_, i) => ({
    id: `d${i % 7}/${['file', 'ملف', 'файл', '文件'][i % 4]}-${i}.txt`,
    name: `${['file', 'ملف', 'файл', '文件'][i % 4]}-${i}.txt`,
    size: i * 13,
    hash: i.toString(16).padStart(64, '0'),
    updatedAt: new Date(1_700_000_000_000 + i).toISOString(),
    deleted: i % 11 === 0,
    ...(i % 5 === 0 ? { seen: ['a'.repeat(64)] } : {}),
  }));
}

describe('the messages a manifest goes in', () => {
  it.each([
    ['a small one, whole', 30, true, 262_144],
    ['a large one, in parts joined by the peer', 4_000, true, 262_144],
    ['a large one, as ordinary manifests to a peer that joins none', 4_000, false, 262_144],
    ['a large one over a channel that takes little', 2_000, false, 40_000],
  ])('%s: each message is exactly its JSON, within the channel, and together they carry every entry in order', (_what, count, joins, limit) => {
    const manifest = manifestOf(count);
    const sent: ChannelMessage[] = [];
    const links = { send: (_p: string, m: ChannelMessage) => sent.push(m) > 0, hasCap: (_p: string, c: string) => joins && c === CAP_MANIFEST_PARTS, maxMessageBytes: () => limit };
    expect(sendManifestOver(links, 'P', 7, manifest, () => 'id-1')).toBe(true);
    if (count > 1_000) expect(sent.length).toBeGreaterThan(1);
    for (const m of sent) {
      const text = encodeChannelMessage(m);
      expect(text).toBe(JSON.stringify(m));
      expect(utf8Length(text)).toBeLessThanOrEqual(limit);
    }
    const carried = sent.flatMap((m) => (m as ManifestMessage).manifest);
    expect(new Set(carried.map((e) => e.id))).toEqual(new Set(manifest.map((e) => e.id)));
    if (joins) expect(carried.map((e) => e.id)).toEqual(manifest.map((e) => e.id));
  });
});
