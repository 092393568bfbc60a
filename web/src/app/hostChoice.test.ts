import { describe, expect, it } from 'vitest';
import { chooseHostBridge, isMobileUserAgent, readBridgeSigns, type BridgeSigns } from './hostChoice';
import type { HostBridge } from '../platform/hostBridge';
import { FakeNativeHost } from '../platform/testing/fakeNativeHost';

const named = (name: string) => ({ name }) as unknown as HostBridge;
const builders = {
  desktop: () => named('desktop'),
  daemon: () => named('daemon'),
  mobile: () => named('mobile'),
  browser: () => named('browser'),
};
const none: BridgeSigns = { headless: false, originPrivateFs: false, directoryPicker: false, mobileUserAgent: false };

describe('choosing the host bridge', () => {
  it.each<[string, Partial<BridgeSigns>, string | null]>([
    ['shell object wins over the headless mark', { nativeHost: new FakeNativeHost(), headless: true, directoryPicker: true }, 'desktop'],
    ['headless host', { headless: true, originPrivateFs: true }, 'daemon'],
    ['private file system without a picker', { originPrivateFs: true }, 'mobile'],
    ['private file system on a mobile agent with a picker', { originPrivateFs: true, directoryPicker: true, mobileUserAgent: true }, 'mobile'],
    ['desktop browser with a picker', { originPrivateFs: true, directoryPicker: true }, 'browser'],
    ['picker only', { directoryPicker: true }, 'browser'],
    ['nothing offered', {}, null],
  ])('%s', (_name, signs, expected) => {
    const chosen = chooseHostBridge({ ...none, ...signs }, builders) as unknown as { name: string } | null;
    expect(chosen?.name ?? null).toBe(expected);
  });

  it.each([
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8)', 0, true],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 5, true],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 5, true],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 0, false],
    ['Mozilla/5.0 (X11; Linux x86_64) Chrome/120', 0, false],
  ])('user agent %s with %i touch points is mobile: %s', (ua, touch, expected) => {
    expect(isMobileUserAgent(ua, touch)).toBe(expected);
  });

  it('reads the headless mark from the session flag and every sign off outside a page', () => {
    const win = {
      document: { querySelector: () => null },
      sessionStorage: { getItem: (k: string) => (k === 'nuvok.daemon.detected' ? '1' : null) },
      navigator: { userAgent: 'x', maxTouchPoints: 0, storage: { getDirectory: () => {} } },
    } as unknown as Window;
    expect(readBridgeSigns(win)).toMatchObject({ headless: true, originPrivateFs: true, directoryPicker: false });
    expect(readBridgeSigns(undefined)).toEqual(none);
  });
});
