import type { HostPlatform } from '../hostBridge';

/** The platform the native side of this build runs on. */
export const NATIVE_PLATFORM: HostPlatform = 'linux';

/** Names the desktop from the browser's platform text. */
export function desktopPlatformName(platformText: string | undefined): HostPlatform {
  if (platformText === undefined) return NATIVE_PLATFORM;
  const text = platformText.toLowerCase();
  if (text.includes('mac')) return 'macos';
  if (text.includes('linux')) return 'linux';
  if (text.includes('win')) return 'windows';
  return NATIVE_PLATFORM;
}
