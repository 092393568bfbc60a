#!/usr/bin/env node
// The coordination server: accounts, devices, pairings and the signal relay
// for Nu-Vok programs. `node server.mjs --help` lists the options; README.md
// says how to run it for a household or a team.
import { startCoordinationServer } from './src/app.mjs';
import { USAGE, parseArgs } from './src/options.mjs';
import { backupDatabase } from './src/sqliteStore.mjs';

const say = (line) => console.log(`[coordination] ${line}`);

try {
  const options = parseArgs(process.argv.slice(2));
  if (options.help) {
    console.log(USAGE);
    process.exit(0);
  }
  if (options.backupTo) {
    await backupDatabase(options.dataDir, options.backupTo);
    say(`backed up ${options.dataDir} to ${options.backupTo}`);
    process.exit(0);
  }
  const server = await startCoordinationServer(options);
  say(`listening on ${server.url}${options.testControls ? ' (test controls on)' : ''}`);
  if (server.publicUrl !== server.url) say(`programs reach it at ${server.publicUrl}`);
  say(options.dataDir ? `data in ${server.store.file}` : 'data in memory only: everything is forgotten when it stops');
  if (options.noSignup) {
    say('sign-up closed: no new accounts, no guests');
    if ((await server.store.users.count({ guest: false })) === 0) say('no account exists yet: start once without --no-signup to make the owner\'s accounts');
  }
  if (!options.tls && !['127.0.0.1', 'localhost', '::1'].includes(options.host)) {
    say('plain HTTP on a network address: use it on a home network, or put it behind a reverse proxy with HTTPS (see README.md)');
  }
  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    server.close().then(() => process.exit(0));
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
} catch (err) {
  console.error(`[coordination] ${err instanceof Error ? err.message : err}`);
  process.exit(2);
}
