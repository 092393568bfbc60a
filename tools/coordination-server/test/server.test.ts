import { describe, expect, it } from 'vitest';
import { startCoordinationServer } from '../src/app.mjs';
import { call, serverForFile } from './helpers';

const srv = serverForFile();

describe('public information', () => {
  it('answers health, about and the release check with its version comparison', async () => {
    expect((await call(srv.base, 'GET', '/health')).body).toEqual({ ok: true, db: true });
    await call(srv.base, 'POST', '/__test/config', {
      aboutRevision: 7,
      releases: { linux: { version: '1.0.10', downloadUrl: '/dl/nuvok.deb', fileName: 'nuvok.deb', fileSize: 10, minimumVersion: '1.0.0' } },
    });
    expect((await call(srv.base, 'GET', '/about/revision')).body).toEqual({ revision: 7 });
    expect((await call(srv.base, 'GET', '/about')).body).toMatchObject({ appName: 'Nu-Vok', revision: 7 });
    const check = (current: string) => call(srv.base, 'GET', `/releases/check?platform=linux&channel=stable&current=${current}`).then((r) => r.body);
    expect(await check('1.0.3')).toMatchObject({ updateAvailable: true, current: '1.0.3', mandatory: false, latest: { version: '1.0.10' } });
    expect(await check('1.0.10')).toEqual({ updateAvailable: false, current: '1.0.10' });
    expect(await check('0.9.9')).toMatchObject({ mandatory: true });
    expect((await call(srv.base, 'GET', '/releases/check?platform=windows&channel=stable&current=1.0.3')).body.updateAvailable).toBe(false);
  });

  it('offers a release whose package it serves with the announced size and digest', async () => {
    const { createHash } = await import('node:crypto');
    const offered = await call(srv.base, 'POST', '/__test/config', { offerUpdate: { version: '2.0.0', mandatory: true }, updatePaceMs: 0 });
    const check = await call(srv.base, 'GET', '/releases/check?platform=linux&channel=stable&current=1.0.3');
    const { version, sha256: offeredDigest, fileSize: offeredSize } = offered.body.release;
    expect(check.body).toMatchObject({ updateAvailable: true, mandatory: true, latest: { version, sha256: offeredDigest, fileSize: offeredSize } });
    const { downloadUrl, fileSize, sha256 } = check.body.latest;
    expect(downloadUrl).toBe('/updates/nuvok-update-check_2.0.0_all.deb');
    const res = await fetch(srv.base + downloadUrl);
    expect(res.headers.get('content-length')).toBe(String(fileSize));
    const bytes = Buffer.from(await res.arrayBuffer());
    expect(bytes.length).toBe(fileSize);
    expect(createHash('sha256').update(bytes).digest('hex')).toBe(sha256);
    expect(bytes.toString('utf8', 0, 8)).toBe('!<arch>\n');
    // A package of its own, never the program's.
    const { execFileSync } = await import('node:child_process');
    const fs = await import('node:fs');
    const os = await import('node:os');
    const file = `${fs.mkdtempSync(`${os.tmpdir()}/nuvok-offer-`)}/offered.deb`;
    fs.writeFileSync(file, bytes);
    expect(execFileSync('dpkg-deb', ['--field', file, 'Package', 'Version'], { encoding: 'utf8' })).toBe('Package: nuvok-update-check\nVersion: 2.0.0\n');
    expect(execFileSync('dpkg-deb', ['--contents', file], { encoding: 'utf8' })).not.toMatch(/usr\/bin/);
    fs.rmSync(file);
    expect((await fetch(`${srv.base}/updates/nope.deb`)).status).toBe(404);

    await call(srv.base, 'POST', '/__test/config', { offerUpdate: { version: '2.0.1', withoutDigest: true } });
    const bare = await call(srv.base, 'GET', '/releases/check?platform=linux&channel=stable&current=1.0.3');
    expect(bare.body.latest.version).toBe('2.0.1');
    expect(bare.body.latest).not.toHaveProperty('sha256');
  });

  it.each(['constructor', '__proto__', 'toString', 'hasOwnProperty'])('has no installer named %s, and keeps serving', async (name) => {
    expect(await call(srv.base, 'GET', `/updates/${name}`)).toMatchObject({ status: 404, body: { error: 'Not found' } });
    expect((await call(srv.base, 'GET', `/releases/check?platform=${name}&channel=stable&current=1.0.0`)).body).toEqual({ updateAvailable: false, current: '1.0.0' });
    expect((await call(srv.base, 'GET', '/health')).status).toBe(200);
  });

  it('answers CORS for the app origin and loopback pages only', async () => {
    const ask = (origin: string) => fetch(`${srv.base}/devices`, { method: 'OPTIONS', headers: { Origin: origin } });
    expect((await ask('nuvok://localhost')).headers.get('access-control-allow-origin')).toBe('nuvok://localhost');
    expect((await ask('http://127.0.0.1:5173')).headers.get('access-control-allow-headers')).toContain('Authorization');
    expect((await ask('https://evil.example')).headers.get('access-control-allow-origin')).toBeNull();
  });
});

describe('test controls', () => {
  it('fails and delays a route as told, then serves it normally', async () => {
    await call(srv.base, 'POST', '/__test/fail', { path: '/health', status: 502, raw: '<html>bad gateway</html>', times: 1 });
    const failed = await fetch(`${srv.base}/health`);
    expect(failed.status).toBe(502);
    expect(await failed.text()).toContain('bad gateway');
    expect((await call(srv.base, 'GET', '/health')).status).toBe(200);

    await call(srv.base, 'POST', '/__test/delay', { path: '/about*', ms: 150, times: 1 });
    const started = Date.now();
    await call(srv.base, 'GET', '/about/revision');
    expect(Date.now() - started).toBeGreaterThanOrEqual(140);
  });

  it('exist only when the server starts with them', async () => {
    const plain = await startCoordinationServer({ port: 0 });
    try {
      expect((await call(plain.url, 'POST', '/__test/reset', {})).status).toBe(404);
    } finally {
      await plain.close();
    }
  });
});
