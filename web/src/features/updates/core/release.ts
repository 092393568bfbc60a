// The update check's reply and what the page makes of a release: where it is
// downloaded from and whether this program can install it at all.

export interface ReleaseInfo {
  version: string;
  downloadUrl: string;
  sha256?: string | null;
  fileName: string;
  fileSize: number;
  changelog?: string | null;
}

export interface UpdateReply {
  updateAvailable: true;
  current: string;
  mandatory: boolean;
  latest: ReleaseInfo;
}

/** Update platform of the page: "linux-server" on the headless host, the desktop's from its user agent, else none. */
export function updatePlatform(env: { isHeadless: boolean; isDesktop: boolean; userAgent: string }): string | null {
  if (env.isHeadless) return 'linux-server';
  if (!env.isDesktop) return null;
  const agent = env.userAgent.toLowerCase();
  if (agent.includes('mac')) return 'macos';
  if (agent.includes('linux')) return 'linux';
  return 'windows';
}

const ABSOLUTE_HTTP = /^https?:\/\//i;

/** An absolute http(s) address stays as it is; anything else is taken relative to the server base URL. */
export function resolveReleaseUrl(downloadUrl: string, serverBase: string): string {
  if (ABSOLUTE_HTTP.test(downloadUrl)) return downloadUrl;
  return downloadUrl.startsWith('/') ? `${serverBase}${downloadUrl}` : `${serverBase}/${downloadUrl}`;
}

// The native installer's own refusals of an install, as it words them.
export const INSTALL_REFUSED_TEXT = 'the installation was not allowed';
export const INSTALL_FAILED_TEXT = 'the package could not be installed: ';

/** The name the program stores a download under: the last part of the release's file name. */
export function packageFileName(fileName: string): string {
  const parts = fileName.split(/[\\/]/).filter((part) => part !== '' && part !== '.');
  return parts[parts.length - 1] ?? '';
}

/** What the dialog says about a failed install: the refusals in the reader's language, anything else as the program worded it. */
export type InstallFailure =
  | { key: 'updateInstallRefused' }
  | { key: 'updateInstallFailed'; detail: string }
  | { key: 'updateError'; error: string };

export function installFailure(error: string): InstallFailure {
  if (error === INSTALL_REFUSED_TEXT) return { key: 'updateInstallRefused' };
  if (error.startsWith(INSTALL_FAILED_TEXT)) return { key: 'updateInstallFailed', detail: error.slice(INSTALL_FAILED_TEXT.length) };
  return { key: 'updateError', error };
}

/**
 * Why the native installer would refuse a release: nothing to check it against, not a Debian package on
 * Linux (the file's name), or plain HTTP from another machine (the address).
 */
export type NotInstallable =
  | { reason: 'no-digest' }
  | { reason: 'not-a-package'; name: string }
  | { reason: 'plain-http'; url: string };

function isLoopbackHost(host: string): boolean {
  const h = host.toLowerCase();
  if (h === 'localhost' || h === '[::1]') return true;
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(h);
}

/**
 * Why the program will refuse this release, or null when it can try. The
 * native side installs nothing it cannot check against a SHA-256 digest,
 * fetches nothing over plain HTTP from another machine and, on Linux,
 * installs only Debian packages; offering such a release would only ever fail.
 */
export function whyNotInstallable(release: ReleaseInfo, resolvedUrl: string, platform: string | null = null): NotInstallable | null {
  if (typeof release.sha256 !== 'string' || release.sha256.trim() === '') return { reason: 'no-digest' };
  if (platform === 'linux') {
    const name = packageFileName(release.fileName);
    if (!(name.length > 4 && name.endsWith('.deb'))) return { reason: 'not-a-package', name: name || 'nuvok-setup.bin' };
  }
  let url: URL;
  try {
    url = new URL(resolvedUrl);
  } catch {
    return null; // the native side names the fault of an address it cannot use
  }
  if (url.protocol === 'http:' && !isLoopbackHost(url.hostname)) return { reason: 'plain-http', url: resolvedUrl };
  return null;
}

/** A reply worth showing: a true `updateAvailable` and a release record. */
export function asUpdateReply(value: unknown): UpdateReply | null {
  if (!value || typeof value !== 'object') return null;
  const reply = value as Record<string, unknown>;
  const latest = reply.latest as Record<string, unknown> | undefined;
  if (reply.updateAvailable !== true || !latest || typeof latest !== 'object') return null;
  return {
    updateAvailable: true,
    current: typeof reply.current === 'string' ? reply.current : '',
    mandatory: reply.mandatory === true,
    latest: {
      version: String(latest.version ?? ''),
      downloadUrl: String(latest.downloadUrl ?? ''),
      sha256: typeof latest.sha256 === 'string' ? latest.sha256 : null,
      fileName: String(latest.fileName ?? ''),
      fileSize: typeof latest.fileSize === 'number' && latest.fileSize > 0 ? latest.fileSize : 0,
      changelog: typeof latest.changelog === 'string' ? latest.changelog : null,
    },
  };
}

/** The update host's install script for the headless server, as a command to run there. */
export const UPDATE_HOST = 'https://updates.nu-vok.app';

export function headlessUpdateCommand(updateHost: string = UPDATE_HOST): string {
  return `curl -sSL ${updateHost}/install-server.sh | sudo bash`;
}
