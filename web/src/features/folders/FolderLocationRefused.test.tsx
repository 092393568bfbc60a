import type { ReactElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { I18nProvider } from '../../shared/i18n';
import { ConfirmProvider } from '../../shared/kit';
import { sharedFolder } from '../../shared/testing/sessionFixtures';
import { FolderDetails } from './FolderDetails';
import { FolderRow, sameRow } from './FolderRow';
import { FolderSettings } from './FolderSettings';
import { FolderEnvProvider, type FolderEnv } from './folderEnv';
import { FakeClock } from '../../shared/testing/fakeClock';

const storage = { getItem: () => 'en', setItem: () => {} };
const render = (node: ReactElement) => renderToStaticMarkup(<I18nProvider storage={storage}>{node}</I18nProvider>);
const text = (html: string) => html.replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ');

describe('a folder whose location this device did not choose', () => {
  const local = { localPath: '/srv/photos', mode: 'send_receive' as const, autoDeleteSeconds: null, trashRetentionDays: 30 };
  const refused = { ...sharedFolder(3, { status: 'accepted', myLocal: local }), localPathRefused: true };
  const bound = sharedFolder(4, { status: 'accepted', myLocal: local });

  it('says on its row that it is not syncing, and why', () => {
    expect(text(render(<FolderRow folder={refused} selected={false} onSelect={() => {}} highlightId="h" />))).toContain('Not syncing: choose its location');
    expect(text(render(<FolderRow folder={bound} selected={false} onSelect={() => {}} highlightId="h" />))).not.toContain('Not syncing');
  });

  it('offers "Choose location" in its settings, and only there', () => {
    const env = { bridge: null, clock: new FakeClock() } as unknown as FolderEnv;
    const settings = (folder: typeof bound) =>
      text(
        render(
          <FolderEnvProvider value={env}>
            <FolderSettings folder={folder} onSave={async () => {}} onSavedChange={() => {}} />
          </FolderEnvProvider>,
        ),
      );
    expect(settings(refused)).toContain('Choose location');
    expect(settings(refused)).toContain('was not chosen on this device');
    expect(settings(bound)).not.toContain('Choose location');
  });
});

describe('a folder row drawn again', () => {
  const local = { localPath: '/srv/photos', mode: 'send_receive' as const, autoDeleteSeconds: null, trashRetentionDays: 30 };
  const folder = sharedFolder(5, { status: 'accepted', myLocal: local });
  const props = (f: typeof folder) => ({ folder: f, selected: false, onSelect: () => {}, highlightId: 'h' });

  it.each([
    ['its folder goes missing', { localMissing: true }],
    ['its location is refused', { localPathRefused: true }],
  ])('when %s', (_what, change) => {
    const before = props(folder);
    expect(sameRow(before, { ...before, folder: { ...folder, files: folder.files } })).toBe(true);
    expect(sameRow(before, { ...before, folder: { ...folder, ...change } })).toBe(false);
  });
});

describe('the status of a folder that is not syncing', () => {
  const local = { localPath: '/srv/photos', mode: 'send_receive' as const, autoDeleteSeconds: null, trashRetentionDays: 30 };
  const bound = sharedFolder(6, { status: 'accepted', myLocal: local });
  const details = (folder: typeof bound) => {
    const env = { bridge: null, clock: new FakeClock(), isPrivateFolder: () => false } as unknown as FolderEnv;
    const noop = async () => {};
    const html = render(
      <FolderEnvProvider value={env}>
        <ConfirmProvider>
          <FolderDetails folder={folder} deviceName="Laptop" onSave={noop} onAccept={noop} onDecline={() => {}} onRemove={() => {}} />
        </ConfirmProvider>
      </FolderEnvProvider>,
    );
    return text(html.match(/<span class="nv-folder-status[^"]*">[^<]*<\/span>/)?.[0] ?? '').trim();
  };

  it.each([
    ['a bound folder that is there', bound, 'Active'],
    ['a folder that went missing', { ...bound, localMissing: true }, 'Paused: folder missing'],
    ['a folder whose location was not chosen here', { ...bound, localPathRefused: true }, 'Not syncing'],
  ])('%s says "%s" beside its name', (_what, folder, expected) => {
    expect(details(folder)).toBe(expected);
  });
});

describe('a folder that is missing', () => {
  const local = { localPath: '/media/usb/Photos', mode: 'send_receive' as const, autoDeleteSeconds: null, trashRetentionDays: null };
  const missing = { ...sharedFolder(7, { status: 'accepted', myLocal: local }), localMissing: true };

  it('takes no drops on its row or its screen, and its row says why', () => {
    const env = { bridge: { isDesktop: true }, clock: new FakeClock(), isPrivateFolder: () => false } as unknown as FolderEnv;
    const row = render(<FolderRow folder={missing} selected={false} onSelect={() => {}} highlightId="h" />);
    const screen = render(
      <FolderEnvProvider value={env}>
        <ConfirmProvider>
          <FolderDetails folder={missing} deviceName="Laptop" onSave={async () => {}} onAccept={async () => {}} onDecline={() => {}} onRemove={() => {}} />
        </ConfirmProvider>
      </FolderEnvProvider>,
    );
    for (const html of [row, screen]) expect(html).not.toContain('data-drop-folder-id');
    expect(row).toContain('title="Folder missing — sync paused"');
    expect(render(<FolderRow folder={{ ...missing, localMissing: false }} selected={false} onSelect={() => {}} highlightId="h" />)).toContain('data-drop-folder-id="7"');
  });
});
