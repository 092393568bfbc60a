import { afterEach, describe, expect, it } from 'vitest';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { startCoordinationServer } from '../src/app.mjs';
import { parseArgs } from '../src/options.mjs';
import { call, newAccount } from './helpers';

const made: string[] = [];
const servers: { close(): Promise<void> }[] = [];
function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-options-'));
  made.push(dir);
  return dir;
}
function writeJson(value: unknown) {
  const file = path.join(tempDir(), 'server.json');
  fs.writeFileSync(file, typeof value === 'string' ? value : JSON.stringify(value));
  return file;
}
afterEach(async () => {
  for (const s of servers.splice(0)) await s.close();
  for (const dir of made.splice(0)) fs.rmSync(dir, { recursive: true, force: true });
});

describe('the command line', () => {
  it('listens on loopback in memory by default and takes the owner’s choices', () => {
    expect(parseArgs([])).toMatchObject({ host: '127.0.0.1', port: 8787, noSignup: false });
    expect(parseArgs([])).not.toHaveProperty('dataDir');
    expect(parseArgs(['--host', '0.0.0.0', '--port', '9000', '--data', '/srv/nuvok', '--no-signup', '--public-url', 'https://sync.home.test/', '--allow-origin', 'https://a.test', '--trust-proxy',
      '--token-lifetime-days', '30']))
      .toMatchObject({ tokenLifetimeDays: 30, host: '0.0.0.0', port: 9000, dataDir: '/srv/nuvok', noSignup: true, publicUrl: 'https://sync.home.test', allowOrigins: ['https://a.test'], trustProxy: true });
  });

  it.each([
    [['--port', 'many'], '--port needs a port number'],
    [['--data'], '--data needs a value'],
    [['--memory', '--data', '/x'], '--memory and --data exclude each other'],
    [['--tls-cert', '/x.pem'], '--tls-cert and --tls-key go together'],
    [['--public-url', 'ftp://x'], '--public-url needs an http:// or https:// address'],
    [['--backup', '/b.db'], '--backup needs --data'],
    [['--listen'], 'unknown argument: --listen'],
    [['--token-lifetime-days', '0'], '--token-lifetime-days needs a whole number of days from 1'],
  ])('refuses %j: %s', (argv, message) => {
    expect(() => parseArgs(argv)).toThrow(message);
  });

  it('reads ICE servers, the About text and the release feed from the configuration file', async () => {
    const file = writeJson({
      iceServers: [{ urls: ['stun:stun.home.test:3478'] }, { urls: 'turn:turn.home.test:3478', username: 'fam', credential: 'turn-secret' }],
      about: { developerName: 'The Millers', contactEmail: 'it@home.test' },
      aboutRevision: 3,
      releases: { linux: { version: '9.0.0', downloadUrl: 'https://files.home.test/nuvok-9.deb', fileName: 'nuvok-9.deb', fileSize: 42 } },
    });
    const server = await startCoordinationServer({ port: 0, config: parseArgs(['--config', file]).config });
    servers.push(server);
    const acc = await newAccount(server.url);
    expect((await call(server.url, 'GET', '/ice/config', undefined, acc.token)).body.iceServers[1]).toEqual({ urls: 'turn:turn.home.test:3478', username: 'fam', credential: 'turn-secret' });
    expect((await call(server.url, 'GET', '/about')).body).toMatchObject({ appName: 'Nu-Vok', developerName: 'The Millers', revision: 3 });
    expect((await call(server.url, 'GET', '/releases/check?platform=linux&channel=stable&current=1.0.0')).body)
      .toMatchObject({ updateAvailable: true, latest: { version: '9.0.0', downloadUrl: 'https://files.home.test/nuvok-9.deb', fileSize: 42 } });
  });

  it.each([
    ['{ not json', /not readable JSON/],
    [{ iceServers: [{ urls: 'http://stun.test' }] }, /iceServers\[0\]\.urls must be stun:/],
    [{ about: { motto: 'x' } }, /about\.motto is not known/],
    [{ releases: { linux: { version: '2.0.0' } } }, /releases\.linux\.downloadUrl is required/],
    [{ releases: { linux: { version: '2.0.0', downloadUrl: 'https://h/nuvok.run', fileName: 'nuvok.run' } } }, /releases\.linux\.fileName must name a Debian package \(\.deb\)/],
  ])('names the field of a configuration that does not fit: %j', (content, message) => {
    const file = writeJson(content);
    expect(() => parseArgs(['--config', file])).toThrow(message);
  });
});

describe('the public address', () => {
  it('is the one its own installer files are offered at', async () => {
    const server = await startCoordinationServer({ ...parseArgs(['--public-url', 'https://sync.home.test/', '--offer-update', '9.9.9']), port: 0 });
    servers.push(server);
    expect(server.publicUrl).toBe('https://sync.home.test');
    const check = await call(server.url, 'GET', '/releases/check?platform=linux&channel=stable&current=1.0.0');
    expect(check.body.latest.downloadUrl).toBe('https://sync.home.test/updates/nuvok-update-check_9.9.9_all.deb');
  });
});

describe('the log', () => {
  it('holds no password, session token or TURN credential', async () => {
    const config = writeJson({ iceServers: [{ urls: 'turn:turn.home.test:3478', username: 'fam', credential: 'turn-credential-77' }] });
    const proc = spawn(process.execPath, ['server.mjs', '--port', '0', '--data', path.join(tempDir(), 'data'), '--config', config], { cwd: path.resolve(__dirname, '..') });
    let log = '';
    proc.stdout.on('data', (c) => (log += c));
    proc.stderr.on('data', (c) => (log += c));
    const url = await new Promise<string>((resolve, reject) => {
      proc.stdout.on('data', () => {
        const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(log);
        if (m) resolve(m[1]);
      });
      proc.once('exit', (code) => reject(new Error(`exited with ${code}: ${log}`)));
    });
    try {
      const reg = await call(url, 'POST', '/auth/register', { email: 'ann@home.test', password: 'password-of-ann' });
      await call(url, 'POST', '/auth/login', { email: 'ann@home.test', password: 'a-wrong-password' });
      await call(url, 'GET', '/ice/config', undefined, reg.body.token);
      await call(url, 'GET', '/devices', undefined, 'a-made-up-token');
      const exited = new Promise((r) => proc.once('exit', r));
      proc.kill('SIGTERM');
      await exited;
      expect(log).toContain('listening on');
      for (const secret of ['password-of-ann', 'a-wrong-password', reg.body.token, 'a-made-up-token', 'turn-credential-77']) expect(log).not.toContain(secret);
    } finally {
      proc.kill('SIGKILL');
    }
  });
});

describe('HTTPS', () => {
  it('serves its interface over TLS with the certificate it is given', async () => {
    const dir = tempDir();
    const [key, cert] = [path.join(dir, 'key.pem'), path.join(dir, 'cert.pem')];
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '1', '-subj', '/CN=127.0.0.1',
      '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore' });
    const server = await startCoordinationServer({ ...parseArgs(['--tls-cert', cert, '--tls-key', key]), port: 0 });
    servers.push(server);
    expect(server.url).toMatch(/^https:\/\/127\.0\.0\.1:\d+$/);
    const body = await new Promise<string>((resolve, reject) => {
      https.get(`${server.url}/health`, { ca: fs.readFileSync(cert) }, (res) => {
        let text = '';
        res.on('data', (c) => (text += c));
        res.on('end', () => resolve(text));
      }).on('error', reject);
    });
    expect(JSON.parse(body)).toEqual({ ok: true, db: true });
  });
});
