// Starts the real desktop program for a test: its own home and XDG folders, the
// DevTools endpoint on loopback, and a DevTools session on its page.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { CdpSession } from './cdp.mjs';
import { freePort, makeDeviceHome, until } from './processes.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const programPath = path.join(process.env.NUVOK_BUILD ?? path.join(root, 'build'), 'nuvok');

/**
 * Runs the program once. `device` (from makeDeviceHome) decides which device it
 * is; the same device started twice shares its profile and single-instance lock.
 * `wrap` runs the program through another command (its arguments, then the program's path and arguments).
 * @param {{device?: ReturnType<typeof makeDeviceHome>, args?: string[], env?: object, cwd?: string, devtools?: boolean, wrap?: string[]}} [opts]
 */
export async function launchDesktop(opts = {}) {
  const device = opts.device ?? makeDeviceHome();
  const port = await freePort();
  const env = {
    ...process.env,
    ...device.env,
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    ...(opts.devtools === false ? {} : { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` }),
    ...opts.env,
  };
  const startedAt = performance.now();
  const argv = [...(opts.wrap ?? []), programPath, ...(opts.args ?? [])];
  const proc = spawn(argv[0], argv.slice(1), { env, cwd: opts.cwd ?? device.home, stdio: ['ignore', 'pipe', 'pipe'] });
  const app = new DesktopApp(proc, device, port, startedAt);
  return app;
}

export class DesktopApp {
  constructor(proc, device, port, startedAt) {
    this.proc = proc;
    this.device = device;
    this.port = port;
    this.startedAt = startedAt;
    this.stderr = '';
    this.stdout = '';
    this.exitCode = undefined;
    this.exited = new Promise((resolve) => {
      proc.on('exit', (code, signal) => {
        this.exitCode = code ?? signal;
        resolve(this.exitCode);
      });
    });
    proc.stderr.on('data', (d) => (this.stderr += d.toString()));
    proc.stdout.on('data', (d) => (this.stdout += d.toString()));
    /** @type {CdpSession | undefined} */
    this.cdp = undefined;
  }

  /** Connects to the page `nuvok://localhost/...` and waits until its document is complete. */
  async page(timeoutMs = 30000) {
    if (this.cdp) return this.cdp;
    const target = await until(async () => {
      if (this.exitCode !== undefined) throw new Error(`program exited with ${this.exitCode}: ${this.stderr}`);
      const res = await fetch(`http://127.0.0.1:${this.port}/json`);
      const list = await res.json();
      return list.find((t) => t.type === 'page' && t.url.startsWith('nuvok://localhost/'));
    }, timeoutMs, 'the page of the program');
    this.cdp = await CdpSession.connect(target.webSocketDebuggerUrl);
    await this.cdp.waitFor("document.readyState === 'complete'", timeoutMs);
    return this.cdp;
  }

  /** Asks the program to end as the system would (SIGTERM) and waits. */
  async stop(timeoutMs = 15000) {
    this.cdp?.close();
    this.cdp = undefined;
    if (this.exitCode !== undefined) return this.exitCode;
    this.proc.kill('SIGTERM');
    const timer = setTimeout(() => this.proc.kill('SIGKILL'), timeoutMs);
    const code = await this.exited;
    clearTimeout(timer);
    return code;
  }
}
