// Shared code inside the Arabic share screens keeps its own reading direction, and its badge its own line.
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { I18nProvider } from '../../../shared/i18n';
import type { SharingFeature } from '../createSharing';
import type { SharedItem } from '../core/sharedItems';
import { SharedItemRow } from './SharedItemsList';
import { SharingProvider } from './sharingContext';
import { SnippetView } from './SnippetView';

const arabic = { getItem: () => 'ar', setItem: () => {} };
const item = (over: Partial<SharedItem>): SharedItem => ({
  id: 'i1',
  kind: 'text',
  text: '',
  direction: 'received',
  peerName: 'Work laptop',
  receivedAt: '2025-01-01T00:00:00.000Z',
  read: true,
  ...over,
});
const row = (shared: SharedItem) =>
  renderToStaticMarkup(
    <I18nProvider storage={arabic}>
      <SharingProvider sharing={{} as SharingFeature}>
        <SharedItemRow item={shared} devices={[]} onOpen={() => {}} onCopy={() => {}} onDelete={() => {}} />
      </SharingProvider>
    </I18nProvider>,
  );
const preview = (html: string) => html.match(/<span class="nv-share-row-preview">(.*)<\/span><\/span><span class="nv-share-row-buttons"/)?.[1];

describe('shared texts in the Arabic history', () => {
  it.each([
    ['JSON, left to right', '{\n  "name": "nu-vok",\n  "port": 8787\n}', '<span class="nv-ltr">{ &quot;name&quot;: &quot;nu-vok&quot;, &quot;port&quot;: 8787 }</span>'],
    ['a command, left to right', 'sudo chmod +x $HOME/bin/run', '<span class="nv-ltr">sudo chmod +x $HOME/bin/run</span>'],
    ['prose in its own direction', 'See https://example.com/docs for the notes', '<bdi>See https://example.com/docs for the notes</bdi>'],
    ['Arabic prose in its own direction', 'الاجتماع الساعة 5.', '<bdi>الاجتماع الساعة 5.</bdi>'],
  ])('previews %s', (_what, text, shown) => {
    expect(preview(row(item({ text })))).toBe(shown);
  });

  it('previews an image caption in its own direction after the size', () => {
    const html = row(item({ kind: 'image', text: 'Whiteboard from today', imageSize: 245_043 }));
    expect(preview(html)).toBe('صورة · <bdi dir="ltr">239.3 KB</bdi> — <bdi>Whiteboard from today</bdi>');
  });

  it('gives a snippet’s badge a line of its own above left-to-right code', () => {
    const html = renderToStaticMarkup(<SnippetView text={'{"a": 1}'} />);
    expect(html).toMatch(/^<div class="nv-snippet nv-snippet--badged"><span class="nv-snippet-badge">JSON<\/span><div class="nv-snippet-scroll"><pre class="nv-snippet-code" dir="ltr">/);
    expect(renderToStaticMarkup(<SnippetView text="just words" />)).toMatch(/^<div class="nv-snippet">/);
  });
});
