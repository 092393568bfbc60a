import { afterEach, describe, expect, it } from 'vitest';
import Database from 'better-sqlite3';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { tokenHash } from '../src/accounts.mjs';
import { startCoordinationServer } from '../src/app.mjs';
import { MIGRATIONS, SCHEMA_VERSION } from '../src/migrations.mjs';
import { backupDatabase, DATABASE_FILE, openSqliteStore } from '../src/sqliteStore.mjs';
import { defaultConfig } from '../src/store.mjs';
import { call, newAccount, newDevice, pairDevices } from './helpers';

const made: string[] = [];
const open: { close(): Promise<void> }[] = [];
function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-store-'));
  made.push(dir);
  return dir;
}
async function start(dataDir: string, extra = {}) {
  const server = await startCoordinationServer({ port: 0, dataDir, ...extra });
  open.push(server);
  return server;
}
/** A data folder whose database the first release wrote, with Ann's account (id 1) made `at`; `fill` adds rows. */
function firstReleaseDatabase(at: string, fill: (db: Database.Database) => void) {
  const dir = tempDir();
  const db = new Database(path.join(dir, DATABASE_FILE));
  db.exec(MIGRATIONS[0]);
  db.pragma('user_version = 1');
  db.prepare("INSERT INTO users (id, email, password_hash, guest, created_at) VALUES (1, 'ann@home.test', NULL, 0, ?)").run(at);
  fill(db);
  db.close();
  return dir;
}
afterEach(async () => {
  for (const s of open.splice(0)) await s.close();
  for (const dir of made.splice(0)) fs.rmSync(dir, { recursive: true, force: true });
});

describe('the SQLite store', () => {
  it('makes its data folder private and the database at the current schema from nothing', async () => {
    const dir = path.join(tempDir(), 'nested', 'data');
    const store = await openSqliteStore(dir, defaultConfig());
    await store.close();
    expect(fs.statSync(dir).mode & 0o777).toBe(0o700);
    expect(fs.statSync(path.join(dir, DATABASE_FILE)).mode & 0o777).toBe(0o600);
    const db = new Database(path.join(dir, DATABASE_FILE), { readonly: true });
    expect(db.pragma('user_version', { simple: true })).toBe(SCHEMA_VERSION);
    const tables = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name").all().map((r: any) => r.name);
    expect(tables).toEqual(['devices', 'folders', 'pairings', 'remote_sessions', 'remote_trust', 'tokens', 'users']);
    db.close();
  });

  it('keeps accounts, sessions, devices, pairings, folders, trust and remote sessions across a restart; secrets only hashed', async () => {
    const dir = tempDir();
    let server = await start(dir);
    const owner = await newAccount(server.url);
    const [a, b] = [await newDevice(server.url, owner, 'Laptop'), await newDevice(server.url, owner, 'Desktop')];
    const pairingId = await pairDevices(server.url, owner, a, b);
    const proposed = await call(server.url, 'POST', `/pairings/${pairingId}/folders`, { proposerDevice: a, label: 'Photos', localPath: '/home/ann/Photos' }, owner.token);
    await call(server.url, 'POST', `/folders/${proposed.body.folderId}/accept`, { deviceId: b, localPath: '/home/ann/Pictures' }, owner.token);
    await call(server.url, 'PUT', `/folders/${proposed.body.folderId}/locals`, { deviceId: b, localPath: '/home/ann/Pictures', mode: 'receive_only', autoDeleteSeconds: null, trashRetentionDays: 7 }, owner.token);
    await call(server.url, 'PUT', '/remote-trust', { hostDeviceId: a, controllerDeviceId: b, allowUnattended: true, viewOnly: true, autoEntireScreen: false }, owner.token);
    const session = await call(server.url, 'POST', '/remote-sessions', { controllerDeviceId: b, hostDeviceId: a }, owner.token);
    const before = await call(server.url, 'GET', `/pairings?deviceId=${b}`, undefined, owner.token);
    await server.close();
    open.length = 0;

    const raw = fs.readFileSync(path.join(dir, DATABASE_FILE)).toString('latin1');
    expect(raw).not.toContain(owner.token);
    expect(raw).not.toContain('secret-pass');

    server = await start(dir);
    // The token given before the restart still signs in: programs carry on without a step.
    expect((await call(server.url, 'GET', '/devices', undefined, owner.token)).body.devices.map((d: { name: string }) => d.name)).toEqual(['Laptop', 'Desktop']);
    const after = await call(server.url, 'GET', `/pairings?deviceId=${b}`, undefined, owner.token);
    expect(after.body).toEqual(before.body);
    expect(after.body.pairings[0].folders[0]).toMatchObject({ label: 'Photos', status: 'accepted', myLocal: { mode: 'receive_only', trashRetentionDays: 7 }, peerHasLocal: true });
    expect((await call(server.url, 'GET', `/remote-trust/${a}/${b}`, undefined, owner.token)).body).toEqual({ allowUnattended: true, viewOnly: true, autoEntireScreen: false });
    expect((await call(server.url, 'PATCH', `/remote-sessions/${session.body.sessionId}`, { status: 'ended' }, owner.token)).status).toBe(200);
    expect((await call(server.url, 'POST', '/auth/login', { email: owner.email, password: 'secret-pass' })).status).toBe(200);
    expect((await call(server.url, 'POST', '/auth/register', { email: owner.email, password: 'secret-pass' })).status).toBe(409);
    // New records continue the numbering instead of reusing an id.
    const c = await newDevice(server.url, owner, 'Phone');
    expect((await call(server.url, 'POST', '/pairings/request', { fromDeviceId: c, toDeviceId: a }, owner.token)).body.pairingId).toBeGreaterThan(pairingId);
  });

  it('drops the folder agreements and trust that an earlier server kept past unpairing, and keeps those of accepted pairings', async () => {
    const at = '2024-05-01T10:00:00.000Z';
    const dir = firstReleaseDatabase(at, (db) => {
      for (const id of ['A', 'B', 'C']) db.prepare("INSERT INTO devices VALUES (?, 1, ?, ?, 'linux', 0, ?)").run(id, '00'.repeat(32), id, at);
      db.prepare("INSERT INTO pairings VALUES (1, 'A', 'B', 'unpaired', ?), (2, 'B', 'C', 'accepted', ?)").run(at, at);
      db.prepare("INSERT INTO folders (pairing_id, label, proposer_device, status, created_at, locals) VALUES (1, 'Old', 'A', 'accepted', ?, '{}'), (2, 'Kept', 'B', 'accepted', ?, '{}')").run(at, at);
      const grant = db.prepare('INSERT INTO remote_trust VALUES (?, ?, 1, 0, 1)');
      for (const [host, controller] of [['B', 'A'], ['A', 'B'], ['C', 'B']]) grant.run(host, controller);
    });

    const store = await openSqliteStore(dir, defaultConfig());
    try {
      expect((await store.folders.ofPairing(1)).length + (await store.folders.ofPairing(2)).length).toBe(1);
      expect(await store.folders.ofPairing(2)).toMatchObject([{ label: 'Kept' }]);
      expect([await store.trust.get('B', 'A'), await store.trust.get('A', 'B')]).toEqual([undefined, undefined]);
      expect(await store.trust.get('C', 'B')).toMatchObject({ allowUnattended: true });
    } finally {
      await store.close();
    }
  });

  it('counts the age of the tokens an earlier server gave from the upgrade', async () => {
    const longAgo = '2020-01-01T00:00:00.000Z';
    const dir = firstReleaseDatabase(longAgo, (db) => db.prepare('INSERT INTO tokens VALUES (?, 1, ?)').run(tokenHash('token-of-2020'), longAgo));

    const upgraded = await start(dir);
    expect((await call(upgraded.url, 'GET', '/devices', undefined, 'token-of-2020')).status).toBe(200);
    await upgraded.close();
    open.length = 0;
    const later = await start(dir, { clock: () => Date.now() + 91 * 24 * 60 * 60_000 });
    expect((await call(later.url, 'GET', '/devices', undefined, 'token-of-2020')).status).toBe(401);
  });

  it('refuses a second server on the same data folder while the first keeps serving', async () => {
    const dir = tempDir();
    const first = await start(dir);
    await expect(start(dir)).rejects.toThrow(`another coordination server is using the data folder ${dir}`);
    expect((await call(first.url, 'GET', '/health')).status).toBe(200);
    await newAccount(first.url);
  });

  it('stops on a locked database with a clear error, then starts on it unchanged once it is free', async () => {
    const dir = tempDir();
    const server = await start(dir);
    const owner = await newAccount(server.url);
    await server.close();
    open.length = 0;

    const other = new Database(path.join(dir, DATABASE_FILE));
    other.exec('BEGIN EXCLUSIVE');
    try {
      await expect(start(dir)).rejects.toThrow(/is locked by another program.*Nothing was changed/);
    } finally {
      other.exec('ROLLBACK');
      other.close();
    }
    const again = await start(dir);
    expect((await call(again.url, 'GET', '/devices', undefined, owner.token)).status).toBe(200);
  });

  it.each([
    ['a file that is no database', (file: string) => fs.writeFileSync(file, 'these are my holiday notes, not a database '.repeat(200))],
    ['a database with damaged pages', (file: string) => {
      const bytes = fs.readFileSync(file);
      bytes.fill(0xa5, 4096, Math.min(bytes.length, 4096 * 3));
      fs.writeFileSync(file, bytes);
    }],
  ])('stops on %s with a clear error and leaves the file as it was', async (_what, damage) => {
    const dir = tempDir();
    const server = await start(dir);
    await newAccount(server.url);
    await server.close();
    open.length = 0;
    const file = path.join(dir, DATABASE_FILE);
    damage(file);
    const bytes = fs.readFileSync(file);
    await expect(start(dir)).rejects.toThrow(/is damaged or not a database.*left as it is/);
    expect(fs.readFileSync(file).equals(bytes)).toBe(true);
  });

  it('leaves a database of a newer server as it is', async () => {
    const dir = tempDir();
    const file = path.join(dir, DATABASE_FILE);
    const db = new Database(file);
    db.exec('CREATE TABLE future (x)');
    db.pragma(`user_version = ${SCHEMA_VERSION + 1}`);
    db.close();
    const bytes = fs.readFileSync(file);
    await expect(start(dir)).rejects.toThrow(`written by a newer server (schema ${SCHEMA_VERSION + 1}`);
    expect(fs.readFileSync(file).equals(bytes)).toBe(true);
  });

  it('says in /health when its database cannot be read', async () => {
    const store = await openSqliteStore(tempDir(), defaultConfig());
    const server = await startCoordinationServer({ port: 0, store });
    open.push(server);
    expect(await call(server.url, 'GET', '/health')).toMatchObject({ status: 200, body: { ok: true, db: true } });
    await store.close();
    expect(await call(server.url, 'GET', '/health')).toMatchObject({ status: 503, body: { ok: false, db: false } });
  });

  it('backs up into one file while the server runs', async () => {
    const dir = tempDir();
    const server = await start(dir);
    const owner = await newAccount(server.url);
    await newDevice(server.url, owner, 'Laptop');
    const copy = path.join(tempDir(), 'backup.db');
    await backupDatabase(dir, copy);
    const restored = tempDir();
    fs.copyFileSync(copy, path.join(restored, DATABASE_FILE));
    const fromBackup = await start(restored);
    expect((await call(fromBackup.url, 'GET', '/devices', undefined, owner.token)).body.devices).toMatchObject([{ name: 'Laptop' }]);
  });
});
