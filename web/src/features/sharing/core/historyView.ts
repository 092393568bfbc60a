// What the history page derives from the list: filter, search, counts and previews.
import type { SharedItem } from './sharedItems';
import { detectSnippetLanguage } from './snippets';

export type HistoryFilter = 'all' | 'received' | 'sent';

export function filterItems(items: readonly SharedItem[], filter: HistoryFilter): SharedItem[] {
  return filter === 'all' ? [...items] : items.filter((i) => i.direction === filter);
}

/** Items whose peer name or text holds the search, case-blind; an empty search keeps all. */
export function searchItems(items: readonly SharedItem[], search: string): SharedItem[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return [...items];
  return items.filter((i) => i.peerName.toLowerCase().includes(needle) || i.text.toLowerCase().includes(needle));
}

export function unreadCount(items: readonly SharedItem[]): number {
  return items.filter((i) => i.direction === 'received' && !i.read).length;
}

/** A preview of code (JSON, a command...) reads left to right; any other text takes its own first letter's direction. */
export function previewDirection(text: string): 'ltr' | 'auto' {
  return detectSnippetLanguage(text) === 'plain' ? 'auto' : 'ltr';
}

/** One line: every run of blanks as one space, trimmed. */
export function previewText(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

/** The platform of the device now carrying the item's peer name, else the one stored, else "windows". */
export function rowPlatform(item: SharedItem, devices: ReadonlyArray<{ name: string; platform?: string }>): string {
  return devices.find((d) => d.name === item.peerName)?.platform ?? item.peerPlatform ?? 'windows';
}
