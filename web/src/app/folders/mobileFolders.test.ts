import { describe, expect, it, vi } from 'vitest';
import { buildDefaultPath } from '../../features/devices';
import type { HostBridge } from '../../platform/hostBridge';
import { mobileFixture } from '../../platform/testing/webHostFixtures';
import { defaultPathHost } from './mobileFolders';

const PEER = 'K5FQ2ZXABCDEFG';

describe('default folders of the coordination session', () => {
  it('names the private folder made on the mobile host after the shared folder', async () => {
    const { host } = await mobileFixture();
    const log = vi.fn();
    const made = await buildDefaultPath(defaultPathHost(host.bridge, { mobile: () => host }, false), PEER, 'Family photos', log);
    expect(made).toMatch(/^nuvok-opfs:\/\//);
    expect(host.folders().find((f) => f.syntheticPath === made)?.label).toBe('Family photos');
    expect(log).not.toHaveBeenCalled();
  });

  it('makes desktop folders under the default sync folder and names no private folder there', async () => {
    const mobile = vi.fn();
    const desktop = {
      isDesktop: true,
      platform: 'linux',
      pickFolder: async () => null,
      getDefaultSyncPath: async (name: string) => `/home/u/Documents/Nu-Vok/${name}`,
    } as Pick<HostBridge, 'isDesktop' | 'platform' | 'pickFolder' | 'getDefaultSyncPath'>;
    const pathHost = defaultPathHost(desktop, { mobile }, false);
    expect(pathHost.nameMobileFolder).toBeUndefined();
    expect(await buildDefaultPath(pathHost, PEER, 'Photos', vi.fn())).toBe('/home/u/Documents/Nu-Vok/K5FQ2ZX/Photos');
    expect(mobile).not.toHaveBeenCalled();
  });
});
