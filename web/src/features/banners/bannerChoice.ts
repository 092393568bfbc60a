// Which notice the web-mode band shows, from the host and the state of the browser folders.
import type { HostBridge } from '../../platform/hostBridge';

export type HostKind = 'desktop' | 'mobile' | 'browser' | 'none';

export type BannerKind = 'mobile' | 'lost' | 'grant' | 'unsupported' | null;

export type BrowserFolderState = 'granted' | 'prompt' | 'denied' | 'missing';

/** A shared folder bound to a browser folder ("nuvok-web://..."). */
export interface BoundBrowserFolder {
  deviceId: string;
  folderId: number | string;
  localPath: string;
  label: string;
}

/** A folder the browser keeps a handle for. */
export interface StoredBrowserFolder {
  syntheticPath: string;
  label: string;
  state: BrowserFolderState | string;
}

export function hostKindOf(bridge: Pick<HostBridge, 'isDesktop' | 'platform'> | null | undefined): HostKind {
  if (!bridge) return 'none';
  if (bridge.isDesktop) return 'desktop';
  if (bridge.platform === 'mobile') return 'mobile';
  return 'browser';
}

export function foldersAwaitingPermission(stored: readonly StoredBrowserFolder[]): StoredBrowserFolder[] {
  return stored.filter((folder) => folder.state === 'prompt' || folder.state === 'denied');
}

/** Bound folders whose handle is gone from the browser, or whose folder no longer exists. */
export function lostFolders(
  bound: readonly BoundBrowserFolder[],
  stored: readonly StoredBrowserFolder[],
): BoundBrowserFolder[] {
  const byPath = new Map(stored.map((folder) => [folder.syntheticPath, folder]));
  return bound.filter((folder) => {
    const kept = byPath.get(folder.localPath);
    return !kept || kept.state === 'missing';
  });
}

export interface BannerInputs {
  host: HostKind;
  mobileDismissed: boolean;
  unsupportedDismissed: boolean;
  lostCount: number;
  awaitingCount: number;
}

/** The first notice that applies; the lost-folder notice wins over the grant-access one. */
export function chooseBanner(inputs: BannerInputs): BannerKind {
  switch (inputs.host) {
    case 'desktop':
      return null;
    case 'mobile':
      return inputs.mobileDismissed ? null : 'mobile';
    case 'browser':
      if (inputs.lostCount > 0) return 'lost';
      if (inputs.awaitingCount > 0) return 'grant';
      return null;
    case 'none':
      return inputs.unsupportedDismissed ? null : 'unsupported';
  }
}

/**
 * Re-picks lost folders one after another, in the order given; a cancelled picker ends the
 * run, so folders after it stay unbound.
 */
export async function repickLostFolders(
  lost: readonly BoundBrowserFolder[],
  pickFolder: () => Promise<string | null>,
  rebind: (deviceId: string, folderId: number | string, localPath: string) => Promise<void> | void,
): Promise<void> {
  for (const folder of lost) {
    const path = await pickFolder();
    if (!path) return;
    await rebind(folder.deviceId, folder.folderId, path);
  }
}

/** Asks again for each folder in turn; a refusal moves on to the next. */
export async function grantAccessAgain(
  awaiting: readonly StoredBrowserFolder[],
  requestAccess: (syntheticPath: string) => Promise<boolean>,
): Promise<void> {
  for (const folder of awaiting) {
    try {
      await requestAccess(folder.syntheticPath);
    } catch {
      // refused or failed: the notice keeps counting it
    }
  }
}
