// Paths and file names inside the Arabic folder screens keep their own reading direction.
import type { ReactElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { I18nProvider } from '../../shared/i18n';
import { ConfirmProvider } from '../../shared/kit';
import { FakeClock } from '../../shared/testing/fakeClock';
import { sharedFolder } from '../../shared/testing/sessionFixtures';
import { FileRow, type FileRowActions } from './FileRow';
import { FolderDetails } from './FolderDetails';
import { FolderEnvProvider, type FolderEnv } from './folderEnv';

const arabic = { getItem: () => 'ar', setItem: () => {} };
const env = { bridge: null, clock: new FakeClock(), isPrivateFolder: () => false } as unknown as FolderEnv;
const render = (node: ReactElement) =>
  renderToStaticMarkup(
    <I18nProvider storage={arabic}>
      <FolderEnvProvider value={env}>
        <ConfirmProvider>{node}</ConfirmProvider>
      </FolderEnvProvider>
    </I18nProvider>,
  );

describe('data inside the Arabic folder screens', () => {
  // A path whose first letter is Arabic too: taken by its own first letter, it would read right to left.
  it.each(['/tmp/nuvok/ShareBeta', '/مستندات/ملاحظات'])('shows a missing folder’s path %s left to right inside its notice', (localPath) => {
    const local = { localPath, mode: 'send_receive' as const, autoDeleteSeconds: null, trashRetentionDays: 30 };
    const folder = { ...sharedFolder(7, { status: 'accepted', myLocal: local }), localMissing: true };
    const noop = async () => {};
    const html = render(<FolderDetails folder={folder} deviceName="Beta" onSave={noop} onAccept={noop} onDecline={() => {}} onRemove={() => {}} />);
    expect(html).toContain(`تعذّر العثور على المجلد <span class="nv-ltr">${localPath}</span>.`);
  });

  it.each(['1. intro.md', 'ملاحظات (2).txt'])('isolates the file name %s on its row', (name) => {
    const actions: FileRowActions = { click: () => {}, toggle: () => {}, menuAt: () => {}, moreAt: () => {} };
    const file = { id: `docs/${name}`, name, size: 38, status: 'synced' as const, updatedAt: '2025-01-01T00:00:00.000Z' };
    const html = render(<FileRow file={file} selecting={false} selected={false} busy={false} paused={false} top={0} enterDelay={null} actions={actions} />);
    expect(html).toContain(`<span class="nv-file-name"><bdi>${name}</bdi></span>`);
  });
});
