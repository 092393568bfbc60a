#!/usr/bin/env node
// Local coordination server for development and tests (loopback only, in memory).
//   node server.mjs --port 8787 [--test-controls] [--allow-origin <origin>]... [--offer-update <version>]
import { startCoordinationServer } from './src/app.mjs';

function parseArgs(argv) {
  const options = { port: 8787, testControls: false, allowOrigins: [] };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--port') options.port = Number(argv[++i]);
    else if (arg === '--test-controls') options.testControls = true;
    else if (arg === '--allow-origin') options.allowOrigins.push(String(argv[++i]));
    else if (arg === '--offer-update') options.offerUpdate = { version: String(argv[++i]) };
    else throw new Error(`unknown argument: ${arg}`);
  }
  if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) throw new Error('--port needs a port number');
  return options;
}

try {
  const options = parseArgs(process.argv.slice(2));
  const server = await startCoordinationServer(options);
  console.log(`[coordination] listening on ${server.url}${options.testControls ? ' (test controls on)' : ''}`);
  const stop = () => server.close().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
} catch (err) {
  console.error(`[coordination] ${err instanceof Error ? err.message : err}`);
  process.exit(2);
}
