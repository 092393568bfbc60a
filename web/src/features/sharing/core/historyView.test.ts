import { describe, expect, it } from 'vitest';
import { filterItems, previewText, rowPlatform, searchItems, unreadCount } from './historyView';
import type { SharedItem } from './sharedItems';

const item = (over: Partial<SharedItem>): SharedItem => ({
  id: Math.random().toString(36),
  kind: 'text',
  text: '',
  direction: 'received',
  peerName: 'Laptop',
  receivedAt: '2026-01-01T00:00:00.000Z',
  read: true,
  ...over,
});

describe('history page', () => {
  const items = [
    item({ text: 'Build passed', peerName: 'Laptop', read: false }),
    item({ kind: 'image', text: 'Whiteboard Photo', peerName: 'Phone' }),
    item({ text: 'sent note', direction: 'sent', peerName: 'Laptop' }),
  ];

  it('filters by direction and searches names and captions case-blind within the filter', () => {
    expect(filterItems(items, 'sent').map((i) => i.text)).toEqual(['sent note']);
    expect(searchItems(filterItems(items, 'received'), ' laptop ').map((i) => i.text)).toEqual(['Build passed']);
    expect(searchItems(items, 'PHOTO').map((i) => i.kind)).toEqual(['image']);
    expect(searchItems(items, '   ')).toHaveLength(3);
  });

  it('counts unread received items only', () => {
    expect(unreadCount([...items, item({ direction: 'sent', read: false })])).toBe(1);
  });

  it.each([
    ['  line one\n\n  line two\t', 'line one line two'],
    [' \n\t ', ''],
  ])('previews %j as %j', (text, preview) => {
    expect(previewText(text)).toBe(preview);
  });

  it('takes the platform of the device now carrying the name, else the stored one, else windows', () => {
    const devices = [{ name: 'Laptop', platform: 'macos' }];
    expect(rowPlatform(item({ peerName: 'Laptop', peerPlatform: 'linux' }), devices)).toBe('macos');
    expect(rowPlatform(item({ peerName: 'Old name', peerPlatform: 'linux' }), devices)).toBe('linux');
    expect(rowPlatform(item({ peerName: 'Old name' }), devices)).toBe('windows');
  });
});
