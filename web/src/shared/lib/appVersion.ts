/** The version built into this page: the project's VERSION file, read at build time (as the native build reads it). */
export const BUILT_IN_VERSION: string = __NUVOK_VERSION__;

const DAEMON_INFO_KEY = 'nuvok.daemon.info';

interface SessionReader {
  getItem(key: string): string | null;
}

function tabStorage(): SessionReader | undefined {
  try {
    return typeof sessionStorage === 'undefined' ? undefined : sessionStorage;
  } catch {
    return undefined;
  }
}

/** The headless host's version when this tab is served by one, else the built-in version. */
export function appVersion(storage: SessionReader | undefined = tabStorage()): string {
  try {
    const raw = storage?.getItem(DAEMON_INFO_KEY);
    if (raw) {
      const info = JSON.parse(raw) as { version?: unknown } | null;
      if (info && typeof info.version === 'string' && info.version.trim() !== '') return info.version;
    }
  } catch {
    // an unreadable record means no headless host information
  }
  return BUILT_IN_VERSION;
}
