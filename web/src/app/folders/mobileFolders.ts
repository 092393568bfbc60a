// The folders a page makes on its own host: on the mobile host a private folder
// made by its picker and named after the shared folder's label, on the desktop
// and the headless host a folder under the host's default sync folder.
import type { DefaultPathHost } from '../../features/devices';
import type { HostBridge } from '../../platform/hostBridge';
import type { PageWebHosts } from '../../platform/web/pageWebHosts';

export interface MobileFolders {
  pickFolder(): Promise<string | null>;
  nameFolder(path: string, label: string): void;
}

/** The mobile host's private folders; none on any other host. */
export function mobileFolders(bridge: Pick<HostBridge, 'platform'> | null, web: Pick<PageWebHosts, 'mobile'>): MobileFolders | undefined {
  if (bridge?.platform !== 'mobile') return undefined;
  return {
    pickFolder: () => web.mobile().bridge.pickFolder(),
    nameFolder: (path, label) => web.mobile().renameFolder(path, label),
  };
}

/** Where the coordination session makes the default path of a shared folder. */
export function defaultPathHost(
  bridge: Pick<HostBridge, 'isDesktop' | 'platform' | 'pickFolder' | 'getDefaultSyncPath'> | null,
  web: Pick<PageWebHosts, 'mobile'>,
  isHeadless: boolean,
): DefaultPathHost {
  return {
    isDesktop: Boolean(bridge?.isDesktop),
    headless: false,
    mobile: bridge?.platform === 'mobile',
    getDefaultSyncPath: bridge && (bridge.isDesktop || isHeadless) ? (name) => bridge.getDefaultSyncPath(name) : undefined,
    pickFolder: bridge ? () => bridge.pickFolder() : undefined,
    nameMobileFolder: mobileFolders(bridge, web)?.nameFolder,
  };
}
