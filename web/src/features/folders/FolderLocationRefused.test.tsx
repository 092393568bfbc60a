import type { ReactElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { I18nProvider } from '../../shared/i18n';
import { sharedFolder } from '../../shared/testing/sessionFixtures';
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
