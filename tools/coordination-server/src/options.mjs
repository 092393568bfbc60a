// The command line of server.mjs.
import fs from 'node:fs';
import { readServerConfig } from './serverConfig.mjs';

export const USAGE = `usage: node server.mjs [options]
  --host <address>        address to listen on (default 127.0.0.1; 0.0.0.0 for every one)
  --port <number>         port (default 8787; 0 picks a free one)
  --public-url <url>      the address programs reach this server at, when not the listening one
  --data <folder>         keep everything in <folder>/coordination.db (folder made with mode 0700)
  --memory                keep everything in memory only (the default without --data)
  --config <file>         ICE servers, About text and releases from a JSON file
  --tls-cert <file>       serve HTTPS with this certificate (PEM; with --tls-key)
  --tls-key <file>        the certificate's private key (PEM)
  --trust-proxy           take the caller's address from X-Forwarded-For (behind a reverse proxy only)
  --no-signup             refuse new accounts and guest sessions
  --token-lifetime-days <n>  end sessions unused for n days (default 90)
  --allow-origin <origin> answer CORS for one more page origin (repeatable)
  --backup <file>         copy the database in --data to <file> and exit
  --test-controls         test routes under /__test/ (tests only)
  --offer-update <ver>    offer a release with a served package (development)`;

const VALUE = new Set(['--host', '--port', '--public-url', '--data', '--config', '--tls-cert', '--tls-key', '--allow-origin', '--backup', '--offer-update',
  '--token-lifetime-days']);

/** Parses argv into the options of startCoordinationServer; reads the files it names. */
export function parseArgs(argv) {
  const o = { host: '127.0.0.1', port: 8787, testControls: false, allowOrigins: [], noSignup: false, trustProxy: false };
  const raw = {};
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (VALUE.has(arg)) {
      const value = argv[++i];
      if (value === undefined || value.startsWith('--')) throw new Error(`${arg} needs a value`);
      if (arg === '--allow-origin') o.allowOrigins.push(value);
      else raw[arg] = value;
    } else if (arg === '--test-controls') o.testControls = true;
    else if (arg === '--memory') raw.memory = true;
    else if (arg === '--no-signup') o.noSignup = true;
    else if (arg === '--trust-proxy') o.trustProxy = true;
    else if (arg === '--help' || arg === '-h') o.help = true;
    else throw new Error(`unknown argument: ${arg}`);
  }
  if (raw['--host'] !== undefined) o.host = raw['--host'];
  if (raw['--port'] !== undefined) o.port = Number(raw['--port']);
  if (!Number.isInteger(o.port) || o.port < 0 || o.port > 65535) throw new Error('--port needs a port number');
  if (raw['--public-url'] !== undefined) {
    let url;
    try {
      url = new URL(raw['--public-url']);
    } catch {
      throw new Error('--public-url needs an http:// or https:// address');
    }
    if (!/^https?:$/.test(url.protocol)) throw new Error('--public-url needs an http:// or https:// address');
    o.publicUrl = url.href.replace(/\/$/, '');
  }
  if (raw['--token-lifetime-days'] !== undefined) {
    o.tokenLifetimeDays = Number(raw['--token-lifetime-days']);
    if (!Number.isInteger(o.tokenLifetimeDays) || o.tokenLifetimeDays < 1) throw new Error('--token-lifetime-days needs a whole number of days from 1');
  }
  if (raw.memory && raw['--data']) throw new Error('--memory and --data exclude each other');
  if (raw['--data'] !== undefined) o.dataDir = raw['--data'];
  if (raw['--backup'] !== undefined) {
    if (!o.dataDir) throw new Error('--backup needs --data');
    o.backupTo = raw['--backup'];
  }
  if (raw['--config'] !== undefined) o.config = readServerConfig(raw['--config']);
  if (Boolean(raw['--tls-cert']) !== Boolean(raw['--tls-key'])) throw new Error('--tls-cert and --tls-key go together');
  if (raw['--tls-cert']) {
    const read = (flag) => {
      try {
        return fs.readFileSync(raw[flag]);
      } catch (error) {
        throw new Error(`${flag} ${raw[flag]}: ${error.message}`);
      }
    };
    o.tls = { cert: read('--tls-cert'), key: read('--tls-key') };
  }
  if (raw['--offer-update'] !== undefined) o.offerUpdate = { version: raw['--offer-update'] };
  return o;
}
