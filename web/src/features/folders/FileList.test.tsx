import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { I18nProvider } from '../../shared/i18n';
import { ConfirmProvider } from '../../shared/kit';
import { systemClock } from '../../shared/lib/clock';
import type { FileState } from './core/types';
import { FileList } from './FileList';
import { FolderEnvProvider, type FolderEnv } from './folderEnv';

const env = {
  bridge: null,
  clock: systemClock,
  activeFolders: { getActiveFolder: () => null, setActiveFolder: () => {} },
  copyFiles: async () => ({ uploaded: 0, failed: 0 }),
  deleteFile: async () => {},
  folderChanged: async () => {},
  isPrivateFolder: () => false,
  alert: () => {},
} as unknown as FolderEnv;

const files: FileState[] = Array.from({ length: 10_000 }, (_, i) => ({ id: `many/f${i}.bin`, name: `f${i}.bin`, size: 4096, status: 'synced', updatedAt: '2025-01-01T00:00:00.000Z' }));

describe('the file list of a large folder', () => {
  it('draws the first screenful of rows, in a list as tall as all of them', () => {
    const html = renderToStaticMarkup(
      <I18nProvider storage={{ getItem: () => 'en', setItem: () => {} }}>
        <ConfirmProvider>
          <FolderEnvProvider value={env}>
            <FileList files={files} totalCount={files.length} query="" onQuery={() => {}} localPath="/home/u/Shared" mode="send_receive" trashRetentionDays={null} />
          </FolderEnvProvider>
        </ConfirmProvider>
      </I18nProvider>,
    );
    const drawn = [...html.matchAll(/data-file-id="([^"]*)"/g)].map((m) => m[1]);
    expect(drawn.length).toBeGreaterThan(5);
    expect(drawn.length).toBeLessThan(50);
    expect(drawn.slice(0, 2)).toEqual(['many/f0.bin', 'many/f1.bin']);
    // Every row keeps its place: the scroll bar is that of the whole list.
    expect(html).toMatch(/class="nv-file-rows" style="height:539998px"/);
    expect(html).toContain('10000 file(s)');
  });
});
