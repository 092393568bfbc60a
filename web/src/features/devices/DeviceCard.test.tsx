import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { I18nProvider } from '../../shared/i18n';
import type { SharedFolder } from '../../shared/session/sessionState';
import { pairedDevice, sharedFolder } from '../../shared/testing/sessionFixtures';
import type { ViewMode } from './core/cardFigures';
import { DeviceCard } from './DeviceCard';

const folder = (id: number, status: SharedFolder['status'], amProposer: boolean): SharedFolder =>
  sharedFolder(id, { status, amProposer, files: [{ id: 'a', name: 'a.txt', size: 1, status: 'downloading', updatedAt: '', progress: 40 }] });

// Two incoming requests, one outgoing, one active folder with a transfer.
const device = pairedDevice([folder(1, 'accepted', false), folder(2, 'pending', false), folder(3, 'pending', false), folder(4, 'pending', true)], {
  id: 'PEERAAAAAAAAAAAAAAAAAAAAAA',
  name: 'Peer',
});

function render(viewMode: ViewMode): string {
  const storage = { getItem: () => 'en', setItem: () => {} };
  return renderToStaticMarkup(
    <I18nProvider storage={storage}>
      <DeviceCard device={device} viewMode={viewMode} onOpen={() => {}} />
    </I18nProvider>,
  );
}

/** The text of every span whose class list starts with `cls`. */
const texts = (html: string, cls: string) =>
  [...html.matchAll(new RegExp(`<span class="${cls}(?: [^"]*)?"[^>]*>(.*?)</span>`, 'g'))].map((m) => m[1].replace(/<[^>]*>/g, ''));

/** The markup of the name line (name, badge and whatever sits beside them). */
const nameLine = (html: string) => html.slice(html.indexOf('class="nv-card-name"'), html.indexOf('class="nv-card-code'));

describe('device card requests and captions', () => {
  it.each([
    ['comfortable', ['Incoming share request (2)', 'Awaiting peer approval (1)'], false],
    ['compact', ['Incoming share request (2)', 'Awaiting peer approval (1)'], false],
    ['list', ['2', '1'], true],
  ] as const)('%s form shows %j', (mode, expected, besideName) => {
    const html = render(mode);
    expect(texts(html, 'nv-card-req')).toEqual(expected);
    expect(nameLine(html).includes('nv-card-requests')).toBe(besideName);
  });

  it.each([
    ['comfortable', ['Folders', 'Files', 'Syncing'], 0],
    ['compact', ['Folders', 'Files'], 2],
    ['list', ['Folders', 'Files'], 2],
  ] as const)('%s form captions %j, %i of them only on wide windows', (mode, captions, wideOnly) => {
    const html = render(mode);
    expect(texts(html, 'nv-card-fig-cap')).toEqual(captions);
    expect(html.split('nv-card-fig-cap--wide').length - 1).toBe(wideOnly);
  });
});

describe('a device card whose folder is missing', () => {
  const local = { localPath: '/media/usb/Photos', mode: 'send_receive' as const, autoDeleteSeconds: null, trashRetentionDays: null };
  const missing = { ...sharedFolder(1, { status: 'accepted', myLocal: local }), localMissing: true };
  const there = sharedFolder(2, { status: 'accepted', myLocal: { ...local, localPath: '/home/u/Docs' } });
  const draw = (folders: SharedFolder[], dragging: boolean) =>
    renderToStaticMarkup(
      <I18nProvider storage={{ getItem: () => 'en', setItem: () => {} }}>
        <DeviceCard device={pairedDevice(folders, { id: 'PEERBBBBBBBBBBBBBBBBBBBBBB', name: 'Peer' })} openFolder={async () => {}} drop={{ dragging, overFolderId: null }} />
      </I18nProvider>,
    );

  it('turns its Open button and drops off, saying why', () => {
    const html = draw([missing], true);
    expect(html).toMatch(/<button type="button" class="nv-card-files-btn" title="Folder missing — sync paused" disabled="">/);
    expect(html).not.toContain('data-drop-folder-id');
    expect(draw([{ ...missing, localMissing: false }], true)).toContain('data-drop-folder-id="1"');
  });

  it('offers only the folders that are there when a drop asks which folder', () => {
    const html = draw([missing, there], true);
    expect([...html.matchAll(/data-drop-folder-id="(\d+)"/g)].map((m) => m[1])).toEqual(['2']);
    expect(html).toContain('title="Folder missing — sync paused"');
  });
});
