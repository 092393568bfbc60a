import { describe, expect, it, vi } from 'vitest';
import { FakeClock } from '../../../shared/testing/fakeClock';
import { memoryStorage } from '../../../shared/lib/storage';
import { ABOUT_CACHE_KEY, aboutLinks, aboutTexts, loadAboutInfo } from './about';
import {
  headlessUpdateCommand,
  installFailure,
  resolveReleaseUrl,
  updatePlatform,
  whyNotInstallable,
  type ReleaseInfo,
} from './release';
import { checkForUpdate, downloadComplete, installUpdate, progressPercent, shownTotal, UpdateFlow, type UpdateFlowEnv } from './updateFlow';

const BASE = 'http://127.0.0.1:8787';
const release = (over: Partial<ReleaseInfo> = {}): ReleaseInfo => ({
  version: '1.1.0',
  downloadUrl: '/updates/nuvok_1.1.0_amd64.deb',
  sha256: 'ab'.repeat(32),
  fileName: 'nuvok_1.1.0_amd64.deb',
  fileSize: 2048,
  changelog: 'Fixes',
  ...over,
});
const reply = (over: Record<string, unknown> = {}, latest: Partial<ReleaseInfo> = {}) => ({
  updateAvailable: true,
  current: '1.0.3',
  mandatory: false,
  latest: release(latest),
  ...over,
});

describe('release address and platform', () => {
  it.each([
    ['/updates/a.sh', `${BASE}/updates/a.sh`],
    ['updates/a.sh', `${BASE}/updates/a.sh`],
    ['HTTPS://cdn.example/a.sh', 'HTTPS://cdn.example/a.sh'],
    ['http://127.0.0.1:9/a.sh', 'http://127.0.0.1:9/a.sh'],
    ['ftp://host/a.sh', `${BASE}/ftp://host/a.sh`],
  ])('%s resolves to %s', (given, resolved) => {
    expect(resolveReleaseUrl(given, BASE)).toBe(resolved);
  });

  it.each([
    [{ isHeadless: true, isDesktop: false, userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' }, 'linux-server'],
    [{ isHeadless: false, isDesktop: true, userAgent: 'Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4' }, 'linux'],
    [{ isHeadless: false, isDesktop: true, userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)' }, 'macos'],
    [{ isHeadless: false, isDesktop: true, userAgent: 'Mozilla/5.0 (Windows NT 10.0)' }, 'windows'],
    [{ isHeadless: false, isDesktop: false, userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' }, null],
  ])('%j checks as %s', (env, platform) => {
    expect(updatePlatform(env)).toBe(platform);
  });

  it('sends no request in the browser or on mobile, and ignores failed or empty replies', async () => {
    const fetchCheck = vi.fn(async () => reply());
    expect(await checkForUpdate(null, '1.0.3', fetchCheck)).toBeNull();
    expect(fetchCheck).not.toHaveBeenCalled();
    expect(await checkForUpdate('linux', '1.0.3', async () => ({ updateAvailable: true }))).toBeNull();
    expect(await checkForUpdate('linux', '1.0.3', async () => ({ updateAvailable: false, latest: release() }))).toBeNull();
    expect(await checkForUpdate('linux', '1.0.3', async () => Promise.reject(new Error('HTTP 500')))).toBeNull();
    expect((await checkForUpdate('linux', '1.0.3', fetchCheck))?.latest.version).toBe('1.1.0');
    expect(fetchCheck).toHaveBeenCalledWith('linux', '1.0.3');
  });

  it.each([
    [{ sha256: null }, `${BASE}/a.sh`, { reason: 'no-digest' }],
    [{ sha256: '   ' }, `${BASE}/a.sh`, { reason: 'no-digest' }],
    [{}, 'http://updates.example/a.sh', { reason: 'plain-http', url: 'http://updates.example/a.sh' }],
    [{}, 'http://localhost:9/a.sh', null],
    [{}, 'http://127.0.0.2/a.sh', null],
    [{}, 'http://[::1]:9/a.sh', null],
    [{}, 'https://updates.example/a.sh', null],
  ])('release %j at %s: %j', (over, url, why) => {
    expect(whyNotInstallable(release(over), url)).toEqual(why);
  });

  it.each([
    ['nuvok_1.1.0_amd64.deb', null],
    ['dist/nuvok_1.1.0_amd64.deb', null],
    ['nuvok-setup.sh', { reason: 'not-a-package', name: 'nuvok-setup.sh' }],
    ['.deb', { reason: 'not-a-package', name: '.deb' }],
    ['nuvok.deb/', null],
    ['', { reason: 'not-a-package', name: 'nuvok-setup.bin' }],
  ])('on Linux the file %j installs as a package: %j', (fileName, why) => {
    expect(whyNotInstallable(release({ fileName }), `${BASE}/x`, 'linux')).toEqual(why);
    expect(whyNotInstallable(release({ fileName }), `${BASE}/x`, 'windows')).toBeNull();
  });

  it.each([
    ['the installation was not allowed', { key: 'updateInstallRefused' }],
    ['the package could not be installed: Dependency is not satisfiable', { key: 'updateInstallFailed', detail: 'Dependency is not satisfiable' }],
    ['download failed: HTTP 404 Not Found', { key: 'updateError', error: 'download failed: HTTP 404 Not Found' }],
  ])('a failed install "%s" reads as %j', (error, failure) => {
    expect(installFailure(error)).toEqual(failure);
  });

  it('gives the headless command for the update host', () => {
    expect(headlessUpdateCommand('https://u.example')).toBe('curl -sSL https://u.example/install-server.sh | sudo bash');
  });
});

describe('installUpdate', () => {
  it('passes the resolved address, a missing digest as null, and stops listening afterwards', async () => {
    const stop = vi.fn();
    let progress: ((p: { downloaded: number; total: number }) => void) | undefined;
    const bridge = {
      downloadAndInstallUpdate: vi.fn(async (): Promise<'restarting' | 'handed-over'> => {
        progress?.({ downloaded: 5, total: 10 });
        return 'handed-over';
      }),
      onUpdateProgress: vi.fn((cb: typeof progress) => {
        progress = cb;
        return stop;
      }),
    };
    const seen: unknown[] = [];
    expect(await installUpdate(release({ sha256: undefined }), { bridge, serverBase: BASE }, (p) => seen.push(p))).toBe('handed-over');
    expect(bridge.downloadAndInstallUpdate).toHaveBeenCalledWith({
      url: `${BASE}/updates/nuvok_1.1.0_amd64.deb`,
      sha256: null,
      fileName: 'nuvok_1.1.0_amd64.deb',
    });
    expect(seen).toEqual([{ downloaded: 5, total: 10 }]);
    expect(stop).toHaveBeenCalledTimes(1);

    bridge.downloadAndInstallUpdate.mockRejectedValueOnce('download failed: HTTP 404 Not Found');
    await expect(installUpdate(release(), { bridge, serverBase: BASE }, () => {})).rejects.toBe('download failed: HTTP 404 Not Found');
    expect(stop).toHaveBeenCalledTimes(2);
    await expect(installUpdate(release(), { bridge: null, serverBase: BASE })).rejects.toThrow('not-desktop');
  });
});

function flow(over: Partial<UpdateFlowEnv> = {}, answer: unknown = reply()) {
  const clock = new FakeClock();
  const env: UpdateFlowEnv = {
    platform: 'linux',
    version: '1.0.3',
    isHeadless: false,
    serverBase: () => BASE,
    fetchCheck: vi.fn(async () => answer),
    install: vi.fn(async () => 'restarting' as const),
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    ...over,
  };
  const f = new UpdateFlow(env);
  f.start();
  return { f, env, clock };
}

describe('update dialog flow', () => {
  it('checks once, 1.5 s after the main screen shows', async () => {
    const { f, env, clock } = flow();
    await clock.advance(1499);
    expect(env.fetchCheck).not.toHaveBeenCalled();
    await clock.advance(1);
    expect(env.fetchCheck).toHaveBeenCalledTimes(1);
    expect(f.current.phase).toBe('available');
    expect(f.visible).toBe(true);
    f.start();
    await clock.advance(5000);
    expect(env.fetchCheck).toHaveBeenCalledTimes(1);
  });

  it('drops a reply that comes after the main screen went away, and starts afresh when shown again before the check', async () => {
    let answer: (value: unknown) => void = () => {};
    const { f, env, clock } = flow({ fetchCheck: vi.fn(() => new Promise((resolve) => (answer = resolve))) });
    await clock.advance(1500);
    f.stop();
    answer(reply());
    await clock.advance(0);
    expect(f.visible).toBe(false);

    const again = flow();
    again.f.stop();
    again.f.start();
    await again.clock.advance(1500);
    expect(again.env.fetchCheck).toHaveBeenCalledTimes(1);
    expect(again.f.visible).toBe(true);
    expect(env.fetchCheck).toHaveBeenCalledTimes(1);
  });

  it('an optional release can be put off; a mandatory one cannot', async () => {
    const optional = flow();
    await optional.clock.advance(1500);
    expect(optional.f.canDismiss).toBe(true);
    optional.f.dismiss();
    expect(optional.f.visible).toBe(false);

    const mandatory = flow({}, reply({ mandatory: true }));
    await mandatory.clock.advance(1500);
    expect(mandatory.f.canDismiss).toBe(false);
    mandatory.f.dismiss();
    expect(mandatory.f.visible).toBe(true);
  });

  it('a release the program would refuse offers no install and can be closed even when mandatory', async () => {
    const { f, env, clock } = flow({}, reply({ mandatory: true }, { sha256: undefined }));
    await clock.advance(1500);
    expect(f.current.notInstallable).toEqual({ reason: 'no-digest' });
    await f.install();
    expect(env.install).not.toHaveBeenCalled();
    expect(f.canDismiss).toBe(true);
    f.dismiss();
    expect(f.visible).toBe(false);
  });

  it('on the headless host "Dismiss" marks a mandatory release but the dialog stays', async () => {
    const { f, clock } = flow({ isHeadless: true, platform: 'linux-server' }, reply({ mandatory: true }, { sha256: undefined }));
    await clock.advance(1500);
    expect(f.current.notInstallable).toBeNull();
    f.dismiss();
    expect(f.current.dismissed).toBe(true);
    expect(f.visible).toBe(true);
  });

  it('downloads with progress, installs, and on failure offers Retry', async () => {
    let report: (p: { downloaded: number; total: number }) => void = () => {};
    let finish: (ok: boolean) => void = () => {};
    const install = vi.fn(
      (_r: ReleaseInfo, onProgress: typeof report) =>
        new Promise<'restarting'>((resolve, reject) => {
          report = onProgress;
          finish = (ok) => (ok ? resolve('restarting') : reject('checksum mismatch (expected a, got b)'));
        }),
    );
    const { f, clock } = flow({ install });
    await clock.advance(1500);
    const running = f.install();
    expect(f.current.phase).toBe('downloading');
    expect(f.current.progress).toEqual({ downloaded: 0, total: 2048 });
    expect(f.canDismiss).toBe(false);
    report({ downloaded: 512, total: 0 });
    expect(progressPercent(f.current.progress)).toBe(0);
    expect(shownTotal(f.current.progress, f.current.reply!.latest)).toBe(2048);
    report({ downloaded: 512, total: 1024 });
    expect(progressPercent(f.current.progress)).toBe(50);
    expect(downloadComplete(f.current.progress)).toBe(false);
    report({ downloaded: 1024, total: 1024 });
    expect(downloadComplete(f.current.progress)).toBe(true);
    finish(false);
    await running;
    expect(f.current).toMatchObject({ phase: 'error', error: 'checksum mismatch (expected a, got b)' });
    const again = f.install();
    expect(f.current).toMatchObject({ phase: 'downloading', error: '' });
    finish(true);
    await again;
    expect(f.current.phase).toBe('launched');
    expect(f.canDismiss).toBe(false);
    expect(install).toHaveBeenCalledTimes(2);
  });

  it('a package handed to the desktop\'s installer leaves the dialog closable and the install offered again', async () => {
    const install = vi.fn(async () => 'handed-over' as const);
    const optional = flow({ install });
    await optional.clock.advance(1500);
    await optional.f.install();
    expect(optional.f.current.phase).toBe('handedOver');
    expect(optional.f.canDismiss).toBe(true);
    await optional.f.install();
    expect(install).toHaveBeenCalledTimes(2);

    const mandatory = flow({ install }, reply({ mandatory: true }));
    await mandatory.clock.advance(1500);
    await mandatory.f.install();
    expect(mandatory.f.canDismiss).toBe(false);
  });

  it('a release that is no package is offered without an install on Linux', async () => {
    const { f, env, clock } = flow({}, reply({}, { fileName: 'nuvok-setup.sh' }));
    await clock.advance(1500);
    expect(f.current.notInstallable).toEqual({ reason: 'not-a-package', name: 'nuvok-setup.sh' });
    await f.install();
    expect(env.install).not.toHaveBeenCalled();
  });
});

describe('About information', () => {
  const info = (revision: number, appName = 'Nu-Vok') => ({ appName, tagline: 'Sync', revision });

  it('uses the cache while the revision matches and refetches when it changes', async () => {
    const storage = memoryStorage({ [ABOUT_CACHE_KEY]: JSON.stringify(info(3, 'Cached')) });
    const fetchAbout = vi.fn(async () => info(4, 'Fresh'));
    expect(await loadAboutInfo({ storage, fetchRevision: async () => ({ revision: 3 }), fetchAbout })).toMatchObject({ appName: 'Cached' });
    expect(fetchAbout).not.toHaveBeenCalled();
    expect(await loadAboutInfo({ storage, fetchRevision: async () => ({ revision: 4 }), fetchAbout })).toMatchObject({ appName: 'Fresh' });
    expect(JSON.parse(storage.getItem(ABOUT_CACHE_KEY)!)).toMatchObject({ appName: 'Fresh', revision: 4 });
  });

  it.each([
    ['revision fails', async () => Promise.reject(new Error('HTTP 500')), async () => info(9)],
    ['about fails', async () => ({ revision: 9 }), async () => Promise.reject(new Error('HTTP 500'))],
    ['about is no record', async () => ({ revision: 9 }), async () => ({ revision: 9 })],
  ])('keeps the cache when %s', async (_name, fetchRevision, fetchAbout) => {
    const storage = memoryStorage({ [ABOUT_CACHE_KEY]: JSON.stringify(info(3, 'Cached')) });
    expect(await loadAboutInfo({ storage, fetchRevision, fetchAbout })).toMatchObject({ appName: 'Cached' });
  });

  it('ignores a cached value that is no record with a name and a numeric revision', async () => {
    const storage = memoryStorage({ [ABOUT_CACHE_KEY]: '{"appName":"X","revision":"3"}' });
    expect(await loadAboutInfo({ storage, fetchRevision: async () => Promise.reject(new Error('x')), fetchAbout: async () => null })).toBeNull();
  });

  it('links only web addresses and a plain e-mail address', () => {
    expect(
      aboutLinks({
        websiteUrl: ' https://nu-vok.app ',
        privacyUrl: 'javascript:alert(1)',
        termsUrl: 'file:///etc/passwd',
        contactEmail: 'hello@nu-vok.app',
      }),
    ).toEqual([
      { kind: 'website', href: 'https://nu-vok.app/' },
      { kind: 'email', href: 'mailto:hello@nu-vok.app', text: 'hello@nu-vok.app' },
    ]);
    expect(aboutLinks({ contactEmail: 'a@b.c?bcc=x@y.z' })).toEqual([]);
    expect(aboutLinks({ privacyUrl: 'http://example.org/p' })).toEqual([{ kind: 'privacy', href: 'http://example.org/p' }]);
  });

  it('fills what the server left out', () => {
    expect(aboutTexts(null, { tagline: 'Direct file sync', year: 2026 })).toEqual({
      name: 'Nu-Vok',
      tagline: 'Direct file sync',
      description: '',
      developer: '',
      copyright: '© 2026 Nu-Vok',
    });
    expect(aboutTexts({ appName: '  Nu  ', copyrightText: ' (c) us ' }, { tagline: 't', year: 2026 })).toMatchObject({ name: 'Nu', copyright: '(c) us' });
  });
});
