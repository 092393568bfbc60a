// The local coordination server's command line, started on a free port with
// its test controls, for tests that talk to it as a separate process.
import { spawn, type ChildProcess } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

/** Resolves with the server's address once it says it is listening. */
export function startCoordinationServer(): Promise<{ url: string; proc: ChildProcess }> {
  const proc = spawn(process.execPath, [path.join(root, 'tools/coordination-server/server.mjs'), '--port', '0', '--test-controls'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    let out = '';
    proc.stdout!.on('data', (chunk) => {
      out += chunk;
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (match) resolve({ url: match[1], proc });
    });
    proc.once('exit', (code) => reject(new Error(`coordination server exited with ${code}`)));
  });
}
