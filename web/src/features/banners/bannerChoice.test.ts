import { describe, expect, it, vi } from 'vitest';
import {
  chooseBanner,
  foldersAwaitingPermission,
  grantAccessAgain,
  hostKindOf,
  lostFolders,
  repickLostFolders,
  type BannerInputs,
  type BoundBrowserFolder,
} from './bannerChoice';
import { DISMISSED_MOBILE_KEY, isDismissed, rememberDismissal } from './dismissals';

const base: BannerInputs = { host: 'browser', mobileDismissed: false, unsupportedDismissed: false, lostCount: 0, awaitingCount: 0 };

describe('chooseBanner', () => {
  it.each([
    [{ host: 'desktop', lostCount: 2, awaitingCount: 1 }, null],
    [{ host: 'mobile' }, 'mobile'],
    [{ host: 'mobile', mobileDismissed: true }, null],
    [{ host: 'browser', lostCount: 1, awaitingCount: 3 }, 'lost'],
    [{ host: 'browser', awaitingCount: 2 }, 'grant'],
    [{ host: 'browser' }, null],
    [{ host: 'browser', unsupportedDismissed: false }, null],
    [{ host: 'none' }, 'unsupported'],
    [{ host: 'none', unsupportedDismissed: true }, null],
  ] as const)('%j gives %s', (inputs, kind) => {
    expect(chooseBanner({ ...base, ...inputs })).toBe(kind);
  });

  it.each([
    [null, 'none'],
    [{ isDesktop: true, platform: 'linux' }, 'desktop'],
    [{ isDesktop: false, platform: 'mobile' }, 'mobile'],
    [{ isDesktop: false, platform: 'web' }, 'browser'],
    [{ isDesktop: false, platform: 'linux-server' }, 'browser'],
  ] as const)('host of %j is %s', (bridge, kind) => {
    expect(hostKindOf(bridge)).toBe(kind);
  });
});

describe('browser folder lists', () => {
  const bound = (path: string, folderId = 1): BoundBrowserFolder => ({ deviceId: 'd', folderId, localPath: path, label: path });
  it('derives the folders awaiting permission and the lost ones', () => {
    const stored = [
      { syntheticPath: 'nuvok-web://a', label: 'a', state: 'granted' },
      { syntheticPath: 'nuvok-web://b', label: 'b', state: 'prompt' },
      { syntheticPath: 'nuvok-web://c', label: 'c', state: 'denied' },
      { syntheticPath: 'nuvok-web://d', label: 'd', state: 'missing' },
    ];
    expect(foldersAwaitingPermission(stored).map((f) => f.label)).toEqual(['b', 'c']);
    const lost = lostFolders([bound('nuvok-web://a'), bound('nuvok-web://d'), bound('nuvok-web://gone')], stored);
    expect(lost.map((f) => f.localPath)).toEqual(['nuvok-web://d', 'nuvok-web://gone']);
  });
});

describe('actions', () => {
  const lost: BoundBrowserFolder[] = [
    { deviceId: 'd1', folderId: 1, localPath: 'nuvok-web://x', label: 'x' },
    { deviceId: 'd2', folderId: 2, localPath: 'nuvok-web://y', label: 'y' },
  ];

  it.each([
    [[null], []],
    [['nuvok-web://new1', null], [['d1', 1, 'nuvok-web://new1']]],
    [['nuvok-web://new1', 'nuvok-web://new2'], [['d1', 1, 'nuvok-web://new1'], ['d2', 2, 'nuvok-web://new2']]],
  ])('re-picking with picks %j binds %j', async (picks, bindings) => {
    const answers = [...picks];
    const rebind = vi.fn(async () => {});
    await repickLostFolders(lost, async () => answers.shift() ?? null, rebind);
    expect(rebind.mock.calls).toEqual(bindings);
  });

  it('asks once per folder awaiting permission and goes on after a refusal or failure', async () => {
    const asked: string[] = [];
    await grantAccessAgain(
      [
        { syntheticPath: 'p1', label: '1', state: 'prompt' },
        { syntheticPath: 'p2', label: '2', state: 'denied' },
        { syntheticPath: 'p3', label: '3', state: 'prompt' },
      ],
      async (path) => {
        asked.push(path);
        if (path === 'p2') throw new Error('refused');
        return path !== 'p1';
      },
    );
    expect(asked).toEqual(['p1', 'p2', 'p3']);
  });
});

describe('dismissals', () => {
  it('read "1" as dismissed and survive storage that refuses writes', () => {
    const data: Record<string, string> = {};
    const storage = { getItem: (k: string) => data[k] ?? null, setItem: (k: string, v: string) => void (data[k] = v) };
    expect(isDismissed(DISMISSED_MOBILE_KEY, storage)).toBe(false);
    rememberDismissal(DISMISSED_MOBILE_KEY, storage);
    expect(isDismissed(DISMISSED_MOBILE_KEY, storage)).toBe(true);
    const refusing = {
      getItem: () => null,
      setItem: () => {
        throw new Error('quota');
      },
    };
    expect(() => rememberDismissal(DISMISSED_MOBILE_KEY, refusing)).not.toThrow();
  });
});
