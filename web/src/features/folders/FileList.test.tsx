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

const render = (props: Partial<Parameters<typeof FileList>[0]> & { files: FileState[] }, bridge: unknown = null) =>
  renderToStaticMarkup(
    <I18nProvider storage={{ getItem: () => 'en', setItem: () => {} }}>
      <ConfirmProvider>
        <FolderEnvProvider value={{ ...env, bridge } as FolderEnv}>
          <FileList totalCount={props.files.length} query="" onQuery={() => {}} localPath="/home/u/Shared" mode="send_receive" trashRetentionDays={null} {...props} />
        </FolderEnvProvider>
      </ConfirmProvider>
    </I18nProvider>,
  );

const files: FileState[] = Array.from({ length: 10_000 }, (_, i) => ({ id: `many/f${i}.bin`, name: `f${i}.bin`, size: 4096, status: 'synced', updatedAt: '2025-01-01T00:00:00.000Z' }));

describe('the file list of a large folder', () => {
  it('draws the first screenful of rows, in a list as tall as all of them', () => {
    const html = render({ files });
    const drawn = [...html.matchAll(/data-file-id="([^"]*)"/g)].map((m) => m[1]);
    expect(drawn.length).toBeGreaterThan(5);
    expect(drawn.length).toBeLessThan(50);
    expect(drawn.slice(0, 2)).toEqual(['many/f0.bin', 'many/f1.bin']);
    // Every row keeps its place: the scroll bar is that of the whole list.
    expect(html).toMatch(/class="nv-file-rows" style="height:539998px"/);
    expect(html).toContain('10000 file(s)');
  });
});

describe('the file list of a folder that is missing', () => {
  const now = new Date().toISOString();
  const rows: FileState[] = [
    { id: 'a.txt', name: 'a.txt', size: 10, status: 'synced', updatedAt: now },
    { id: 'b.txt', name: 'b.txt', size: 20, status: 'downloading', updatedAt: now, progress: 40 },
  ];
  const desktop = { isDesktop: true, deleteFile: async () => true };
  const metaOf = (html: string) => [...html.matchAll(/<span class="nv-file-meta">(.*?)<\/span><\/span>/g)].map((m) => m[1].replace(/<[^>]*>/g, '|'));

  it('keeps each row’s last known state greyed and says sync is paused, not that it is synced', () => {
    const html = render({ files: rows, missing: true }, desktop);
    expect(html.match(/nv-file-row--paused/g)).toHaveLength(2);
    expect(html).not.toContain('Synced');
    expect(html).not.toContain('nv-file-progress');
    expect(metaOf(html).every((m) => m.includes('Sync paused'))).toBe(true);
    // The icon of the last known state stays, greyed by the row.
    expect(html).toContain('nv-file-status--synced');
    const there = render({ files: rows }, desktop);
    expect(there).not.toContain('Sync paused');
    expect(there).toContain('Synced');
  });

  it('turns "Upload files" and deleting off, with the missing-folder reason as the tooltip', () => {
    const html = render({ files: rows, missing: true }, desktop);
    expect(html).toMatch(/<button[^>]*disabled=""[^>]*title="Folder missing — sync paused"[^>]*data-action="upload"/);
    expect(html).not.toContain('data-role="upload-input"');
    expect(html).not.toContain('Select');
    expect(html).toMatch(/class="nv-file-list" title="Folder missing — sync paused"/);
    const there = render({ files: rows }, desktop);
    expect(there).toMatch(/<button[^>]*data-action="upload"/);
    expect(there).not.toMatch(/<button[^>]*disabled=""[^>]*data-action="upload"/);
    expect(there).toContain('Select');
  });
});
