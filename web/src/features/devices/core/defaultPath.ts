// Where a shared folder lands on this device when the user chose no path.

export interface DefaultPathHost {
  isDesktop: boolean;
  /** The headless host also makes folders on its own disk. */
  headless: boolean;
  mobile: boolean;
  getDefaultSyncPath?(peerName: string): Promise<string>;
  pickFolder?(): Promise<string | null>;
  /** Names the private folder that `pickFolder` made on the mobile host. */
  nameMobileFolder?(path: string, label: string): Promise<void> | void;
}

const RESERVED = /[\\/:*?"<>|]/g;

/**
 * A peer-chosen label as one safe folder name: reserved characters become "_",
 * trailing dots and spaces go, and what would name the parent, the folder
 * itself or nothing becomes "_".
 */
export function folderNameOf(label: string): string {
  const replaced = label.replace(RESERVED, '_').replace(/[. ]+$/, '');
  return replaced === '' ? '_' : replaced;
}

export async function buildDefaultPath(
  host: DefaultPathHost,
  peerId: string,
  label: string,
  logError: (...args: unknown[]) => void,
): Promise<string | null> {
  try {
    if ((!host.isDesktop && !host.headless) || !host.getDefaultSyncPath) {
      if (host.mobile && host.pickFolder) {
        try {
          const path = await host.pickFolder();
          if (path) await host.nameMobileFolder?.(path, label);
          return path || null;
        } catch (error) {
          logError('[nuvok] failed to auto-create OPFS folder', error);
          return null;
        }
      }
      return null;
    }
    const name = peerId.replace(/-/g, '').slice(0, 7);
    const base = await host.getDefaultSyncPath(name);
    if (label === 'Default') return base;
    const sep = base.includes('\\') ? '\\' : '/';
    const trimmed = base.endsWith(sep) ? base.slice(0, -1) : base;
    return `${trimmed}${sep}${folderNameOf(label)}`;
  } catch (error) {
    logError('[nuvok] buildDefaultPath failed for', peerId, error);
    return null;
  }
}
