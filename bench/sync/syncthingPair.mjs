// Two instances of the comparison program (Debian's `syncthing`) sharing one
// folder over loopback: discovery, relays, NAT and reporting off, everything
// else at its defaults. Driven through its REST interface.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { freePort, sleep, until } from '../../tests/e2e/harness/processes.mjs';

const FOLDER_ID = 'bench';

function setOption(xml, name, value) {
  const re = new RegExp(`<${name}>[^<]*</${name}>`);
  if (!re.test(xml)) throw new Error(`no <${name}> in the generated configuration`);
  return xml.replace(re, `<${name}>${value}</${name}>`);
}

class Instance {
  constructor(home, folder, guiPort, listenPort, apiKey) {
    Object.assign(this, { home, folder, guiPort, listenPort, apiKey });
    this.log = '';
  }

  async api(method, route, body) {
    const request = () =>
      fetch(`http://127.0.0.1:${this.guiPort}${route}`, {
        method,
        headers: { 'X-API-Key': this.apiKey, 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
    // A kept connection the instance has just closed fails at once; a fresh one
    // goes through (every call here may be repeated).
    let res;
    for (let attempt = 1; !res; attempt++) {
      try {
        res = await request();
      } catch (error) {
        if (attempt >= 3 || error?.cause?.code !== 'UND_ERR_SOCKET') throw error;
      }
    }
    if (!res.ok) throw new Error(`${method} ${route}: ${res.status} ${await res.text()}`);
    const text = await res.text();
    return text ? JSON.parse(text) : undefined;
  }

  start() {
    this.proc = spawn('syncthing', ['serve', `--home=${this.home}`, '--no-browser', '--no-restart', '--no-upgrade'], {
      env: { ...process.env, HOME: this.home, STNODEFAULTFOLDER: '1', STNOUPGRADE: '1' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const keep = (d) => (this.log = (this.log + d.toString()).slice(-20000));
    this.proc.stdout.on('data', keep);
    this.proc.stderr.on('data', keep);
    this.exited = new Promise((r) => this.proc.on('exit', r));
  }

  async stop() {
    if (!this.proc || this.proc.exitCode !== null) return;
    this.proc.kill('SIGTERM');
    await Promise.race([this.exited, sleep(10000)]);
    if (this.proc.exitCode === null) this.proc.kill('SIGKILL');
  }

  status() {
    return this.api('GET', `/rest/db/status?folder=${FOLDER_ID}`);
  }

  scan() {
    return this.api('POST', `/rest/db/scan?folder=${FOLDER_ID}`);
  }
}

async function makeInstance(root, name) {
  const home = path.join(root, `${name}-home`);
  const folder = path.join(root, `${name}-folder`);
  execFileSync('syncthing', ['generate', `--home=${home}`, '--no-default-folder', '--skip-port-probing'], { stdio: 'pipe' });
  const id = execFileSync('syncthing', ['serve', `--home=${home}`, '--device-id'], { encoding: 'utf8' }).trim();
  const guiPort = await freePort();
  const listenPort = await freePort();
  const apiKey = `bench-${name}-${Math.random().toString(36).slice(2)}`;
  let xml = fs.readFileSync(path.join(home, 'config.xml'), 'utf8');
  xml = xml.replace(/<gui ([^>]*)>\s*<address>[^<]*<\/address>\s*<apikey>[^<]*<\/apikey>/, `<gui $1>\n        <address>127.0.0.1:${guiPort}</address>\n        <apikey>${apiKey}</apikey>`);
  for (const [option, value] of [
    ['listenAddress', `tcp://127.0.0.1:${listenPort}`],
    ['globalAnnounceEnabled', 'false'],
    ['localAnnounceEnabled', 'false'],
    ['relaysEnabled', 'false'],
    ['natEnabled', 'false'],
    ['startBrowser', 'false'],
    ['urAccepted', '-1'],
    ['autoUpgradeIntervalH', '0'],
    ['crashReportingEnabled', 'false'],
  ]) {
    xml = setOption(xml, option, value);
  }
  fs.writeFileSync(path.join(home, 'config.xml'), xml);
  const instance = new Instance(home, folder, guiPort, listenPort, apiKey);
  instance.id = id;
  return instance;
}

/**
 * Starts two connected instances with one empty send-receive folder each.
 * The folder watcher is off: the measurement asks for a scan at the moment of
 * the change, as it does of our own program.
 */
export async function startSyncthingPair(root) {
  const pair = [await makeInstance(root, 'st-a'), await makeInstance(root, 'st-b')];
  for (const i of pair) i.start();
  for (const i of pair) await until(() => i.api('GET', '/rest/system/ping'), 30000, 'syncthing REST interface');
  for (const [self, peer] of [pair, [...pair].reverse()]) {
    await self.api('POST', '/rest/config/devices', {
      deviceID: peer.id,
      name: peer === pair[0] ? 'A' : 'B',
      addresses: [`tcp://127.0.0.1:${peer.listenPort}`],
    });
    await self.api('POST', '/rest/config/folders', {
      id: FOLDER_ID,
      label: FOLDER_ID,
      path: self.folder,
      type: 'sendreceive',
      fsWatcherEnabled: false,
      rescanIntervalS: 3600,
      devices: [{ deviceID: self.id }, { deviceID: peer.id }],
    });
  }
  await until(
    async () => {
      const c = await pair[0].api('GET', '/rest/system/connections');
      return c.connections?.[pair[1].id]?.connected;
    },
    60000,
    'the two syncthing instances to connect',
  );
  for (const i of pair) await until(async () => (await i.status()).state === 'idle', 30000, 'syncthing folder idle');
  return {
    a: pair[0],
    b: pair[1],
    /** Both instances end and start again on their own homes; answers when they were started. */
    async restart() {
      for (const i of pair) await i.stop();
      const startedAt = performance.now();
      for (const i of pair) i.start();
      for (const i of pair) await until(() => i.api('GET', '/rest/system/ping'), 60000, 'syncthing REST interface');
      return startedAt;
    },
    /** Both connected, each folder scanned since `sinceMs` (epoch ms) and idle with nothing needed. */
    async settledSince(sinceMs) {
      const c = await pair[0].api('GET', '/rest/system/connections');
      if (!c.connections?.[pair[1].id]?.connected) return false;
      for (const i of pair) {
        const [status, stats] = await Promise.all([i.status(), i.api('GET', '/rest/stats/folder')]);
        const lastScan = Date.parse(stats?.[FOLDER_ID]?.lastScan ?? '');
        if (status.state !== 'idle' || status.needTotalItems !== 0 || !(lastScan >= sinceMs)) return false;
      }
      return true;
    },
    async stop() {
      for (const i of pair) await i.stop();
    },
  };
}
