import type { HostBridge } from '../hostBridge';
import type { ChangeSocket } from './changeSocket';
import type { HostApi } from './hostApi';
import { listenToPageDrags } from '../web/pageDragDrop';
import { LOG_OPEN_FOLDER_NOOP, LOG_WATCH_FAILED, PICK_FOLDER_NOTICE } from './texts';

export interface DaemonBridgeDeps {
  api: HostApi;
  socket: ChangeSocket;
  /** The blocking notice of the folder picker. */
  alert(text: string): void;
  lang(): 'en' | 'ar';
  window?: Window;
  warn(...args: unknown[]): void;
}

const noop = () => {};

/** The bridge of the headless host: folder operations go to its local API. */
export function createDaemonBridge(deps: DaemonBridgeDeps): HostBridge {
  const { api, socket } = deps;
  return {
    isDesktop: false,
    platform: 'linux-server',

    minimize: noop,
    toggleMaximize: noop,
    close: noop,

    async pickFolder() {
      deps.alert(PICK_FOLDER_NOTICE[deps.lang()]);
      return null;
    },
    async getFiles(folderPath, options) {
      const reply = await api.post('fs/list', { folderPath, includeTrash: options?.includeTrash ?? false });
      return Array.isArray(reply.files) ? (reply.files as never[]) : [];
    },
    async readFileChunk({ folderPath, relativePath, offset, size }) {
      const reply = await api.post('fs/read', { folderPath, relativePath, offset, size });
      return typeof reply.data === 'string' ? reply.data : null;
    },
    async writeFileChunk({ folderPath, relativePath, offset, base64Data, totalSize }) {
      const reply = await api.post('fs/write', { folderPath, relativePath, offset, base64Data, totalSize });
      return reply.ok === true;
    },
    async deleteFile({ folderPath, relativePath }) {
      return (await api.post('fs/delete', { folderPath, relativePath })).ok === true;
    },
    async renameFile({ folderPath, fromRelativePath, toRelativePath, noReplace }) {
      return (await api.post('fs/rename', { folderPath, fromRelativePath, toRelativePath, ...(noReplace ? { noReplace } : {}) })).ok === true;
    },
    watchFolder({ folderPath }) {
      api.post('fs/watch', { folderPath }).catch((error) => deps.warn(LOG_WATCH_FAILED, error));
      socket.ensure();
    },
    unwatchFolder({ folderPath }) {
      api.post('fs/unwatch', { folderPath }).catch(noop);
    },
    onFolderChange(callback) {
      const dispose = socket.subscribe(callback);
      socket.ensure();
      return dispose;
    },
    async openFolder(folderPath) {
      try {
        await api.post('fs/ensure', { folderPath });
      } catch (error) {
        deps.warn(LOG_OPEN_FOLDER_NOOP, error);
      }
    },
    async getDefaultSyncPath(peerName) {
      const reply = await api.post('fs/default-path', { peerName });
      return reply.path as string;
    },
    async copyFilesToFolder({ targetFolder, sources }) {
      const reply = await api.post('fs/copy', { targetFolder, sources });
      return typeof reply.count === 'number' ? reply.count : 0;
    },
    onDragDrop(callback) {
      return deps.window ? listenToPageDrags(deps.window, callback) : () => {};
    },

    async isRunOnStartup() {
      return true;
    },
    async setRunOnStartup() {},
    async registerContextMenu() {},
    async unregisterContextMenu() {},
    onContextMenuDrop() {
      return noop;
    },
  };
}
