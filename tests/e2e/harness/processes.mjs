// Helpers for the programs the end-to-end tests start.
import net from 'node:net';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

/** A free TCP port on 127.0.0.1. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = /** @type {net.AddressInfo} */ (server.address());
      server.close(() => resolve(port));
    });
  });
}

/** A fresh user home with its own XDG folders: one device. */
export function makeDeviceHome(name = 'device') {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), `nuvok-e2e-${name}-`));
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_RUNTIME_DIR: path.join(home, 'run'),
  };
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700, recursive: true });
  return { home, env, remove: () => fs.rmSync(home, { recursive: true, force: true }) };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls an async predicate until it returns a truthy value. */
export async function until(predicate, timeoutMs = 20000, what = 'condition') {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    try {
      last = await predicate();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}${last instanceof Error ? `: ${last.message}` : ''}`);
}

/**
 * The lines a helper program writes to its standard output, growing as they come.
 * @param {import('node:child_process').ChildProcess} proc
 * @returns {string[]}
 */
export function outputLines(proc) {
  const lines = [];
  let rest = '';
  proc.stdout.on('data', (chunk) => {
    rest += chunk;
    const parts = rest.split('\n');
    rest = parts.pop() ?? '';
    lines.push(...parts);
  });
  return lines;
}
