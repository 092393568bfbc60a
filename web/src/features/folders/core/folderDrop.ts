// The main screen's handling of files dropped on a folder: give an active
// folder without a path its default one, refuse receive-only folders and
// folders that are missing, then copy native paths with the native copy or the
// page's files through the bridge.
import type { Translate } from '../../../shared/i18n';
import type { CopyResult, SourceFile } from './copyIntoFolder';
import { errorMessage } from './folderActions';
import type { FolderLocalsUpdate } from '../../../services/server';
import type { PairedDeviceView } from './types';

export interface FolderDropDeps {
  devices(): readonly PairedDeviceView[];
  ownDeviceId(): string;
  buildDefaultPath(deviceId: string, label: string): Promise<string | null>;
  recordPath(folderId: number, locals: FolderLocalsUpdate): Promise<unknown>;
  reload(): Promise<void>;
  /** The native copy of paths (the desktop), when the host has one; `createMissing`: the folder was just given its path. */
  copyPaths: ((targetFolder: string, sources: string[], createMissing: boolean) => Promise<number>) | null;
  copyFiles(folderPath: string, files: SourceFile[]): Promise<CopyResult>;
  /** Tells the sync (or the headless host) that the folder changed. */
  afterCopy(deviceId: string, folderPath: string): Promise<void>;
  toast(text: string): void;
  t: Translate;
}

export async function handleFolderDrop(deps: FolderDropDeps, folderId: number, paths: string[], files: SourceFile[]): Promise<void> {
  const { t } = deps;
  let device: PairedDeviceView | undefined;
  let folder: PairedDeviceView['folders'][number] | undefined;
  for (const d of deps.devices()) {
    folder = d.folders.find((f) => f.id === folderId);
    if (folder) {
      device = d;
      break;
    }
  }
  let localPath = folder?.myLocal?.localPath || null;
  const mode = folder?.myLocal?.mode ?? 'send_receive';
  // A path given here and now may not exist yet; the one a folder had is never made again (its drive may be unplugged).
  let newPath = false;

  if (device && folder && folder.status === 'accepted' && !localPath) {
    localPath = await deps.buildDefaultPath(device.id, folder.label);
    newPath = !!localPath;
    if (localPath) {
      try {
        await deps.recordPath(folder.id, {
          deviceId: device.myDevice || deps.ownDeviceId(),
          localPath,
          mode,
          autoDeleteSeconds: folder.myLocal?.autoDeleteSeconds ?? null,
          trashRetentionDays: folder.myLocal?.trashRetentionDays ?? null,
        });
        await deps.reload();
      } catch {
        // The drop goes on with the path; the next reload tries again.
      }
    }
  }
  if (!device || !localPath) {
    deps.toast(t('toastDropNoFolder'));
    return;
  }
  if (mode === 'receive_only') {
    deps.toast(t('toastDropReceiveOnly'));
    return;
  }
  if (folder?.localMissing) {
    deps.toast(t('toastFolderMissing', { name: folder.label, path: `\u2068${localPath}\u2069` }));
    return;
  }
  if (files.length > 0) {
    deps.toast(t('uploadingLabel'));
    try {
      const result = await deps.copyFiles(localPath, files);
      if (result.uploaded > 0) await deps.afterCopy(device.id, localPath);
      deps.toast(result.failed > 0 ? t('uploadPartialFailed', { count: result.failed }) : t('toastDropCopied', { count: result.uploaded }));
    } catch (error) {
      deps.toast(errorMessage(error instanceof Error ? error : null, t('toastDropError')));
    }
    return;
  }
  if (paths.length > 0 && deps.copyPaths) {
    try {
      const count = await deps.copyPaths(localPath, paths, newPath);
      if (count > 0) await deps.afterCopy(device.id, localPath);
      deps.toast(t('toastDropCopied', { count }));
    } catch (error) {
      // The desktop's rejections are plain texts: those show the fixed notice.
      deps.toast(errorMessage(error instanceof Error ? error : null, t('toastDropError')));
    }
  }
}
