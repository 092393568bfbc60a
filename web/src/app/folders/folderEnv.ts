// The page's objects as the folder screens need them.
import type { FolderEnv } from '../../features/folders';
import { copyFilesIntoFolder } from '../../features/folders';
import { isDroppedFolder } from '../../platform/web/pageDragDrop';
import { isMobileFolderPath } from '../../platform/web/webPaths';
import { activeFolderMemory } from './activeFolders';
import { mobileFolders } from './mobileFolders';
import { systemClock } from '../../shared/lib/clock';
import type { Page } from '../composition';

const randomTag = () => Math.random().toString(36).slice(2, 10) + Date.now().toString(36);

export function createFolderEnv(page: Page): FolderEnv {
  const bridge = page.bridge;
  const mobile = bridge?.platform === 'mobile' ? page.web.mobile() : null;
  const folderChanged = async (folderPath: string) => {
    if (page.headless.isHeadless()) await page.headless.api.forceSync();
    else await page.sync.notifyFolderChanged(folderPath);
  };
  return {
    bridge,
    clock: systemClock,
    activeFolders: activeFolderMemory(),
    copyFiles: (folderPath, files, progress) =>
      copyFilesIntoFolder(
        {
          bridge,
          mobile: mobile ? { owns: isMobileFolderPath, addFilesToFolder: (path, list) => mobile.addFilesToFolder(path, list as File[]) } : undefined,
          uniqueTag: randomTag,
          isFolder: isDroppedFolder,
          warn: (...args) => console.warn(...args),
        },
        folderPath,
        files,
        progress,
      ),
    deleteFile: (folderPath, relativePath, trashRetentionDays) => page.sync.deleteFileFromFolder(folderPath, relativePath, trashRetentionDays),
    folderChanged,
    isPrivateFolder: isMobileFolderPath,
    downloadPrivateFile: mobile
      ? async (folderPath, relativePath) => {
          await mobile.downloadFile(folderPath, relativePath);
        }
      : undefined,
    mobileFolders: mobileFolders(bridge, page.web),
    alert: (text) => window.alert(text),
  };
}
