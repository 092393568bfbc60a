// The store in an SQLite database: one file, coordination.db, in the data
// folder. A second file there, server.lock, is held locked while a server runs
// so that two servers never work on one folder. Opening never changes a file
// it cannot read: a damaged, locked or newer database stops the start with a
// message saying which file and what to do.
import fs from 'node:fs';
import path from 'node:path';
import { MIGRATIONS, SCHEMA_VERSION } from './migrations.mjs';
import { StoreConflict, StoreError } from './storeErrors.mjs';

export const DATABASE_FILE = 'coordination.db';
const LOCK_FILE = 'server.lock';
const BUSY_MS = 2000;

/** better-sqlite3 is loaded only when a data folder is used: tests in memory need no native module. */
async function loadSqlite() {
  try {
    return (await import('better-sqlite3')).default;
  } catch (error) {
    throw new StoreError(`the SQLite module could not be loaded (${error.message}); run "npm ci" in the project folder`, { cause: error });
  }
}

function prepareFolder(dir) {
  if (!fs.existsSync(dir)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  else if (!fs.statSync(dir).isDirectory()) throw new StoreError(`the data folder ${dir} is not a folder`);
}

const isBusy = (error) => /^SQLITE_(BUSY|LOCKED)/.test(error?.code ?? '');
const isDamaged = (error) => /^SQLITE_(NOTADB|CORRUPT)/.test(error?.code ?? '');

function explain(error, file) {
  if (error instanceof StoreError) return error;
  if (isBusy(error)) {
    return new StoreError(`the database ${file} is locked by another program; stop it (or the other server) and start again. Nothing was changed`, { cause: error });
  }
  if (isDamaged(error)) {
    return new StoreError(`the database ${file} is damaged or not a database (${error.message}). It was left as it is: restore it from a backup, or move it aside to start empty`, { cause: error });
  }
  return new StoreError(`the database ${file} could not be opened: ${error.message}. Nothing was changed`, { cause: error });
}

/** Holds server.lock for as long as this server runs; the system releases it when the process ends. */
function takeFolderLock(Database, dir) {
  const file = path.join(dir, LOCK_FILE);
  let lock;
  try {
    lock = new Database(file, { timeout: 0 });
    lock.pragma('locking_mode = EXCLUSIVE');
    lock.exec('BEGIN EXCLUSIVE');
    return lock;
  } catch (error) {
    lock?.close();
    if (isBusy(error)) throw new StoreError(`another coordination server is using the data folder ${dir}; stop it first`, { cause: error });
    throw explain(error, file);
  }
}

function refuseNewer(db, file) {
  const version = db.pragma('user_version', { simple: true });
  if (version > SCHEMA_VERSION) {
    throw new StoreError(`the database ${file} was written by a newer server (schema ${version}; this one knows up to ${SCHEMA_VERSION}). It was left as it is: run the newer server`);
  }
}

function migrate(db) {
  const version = db.pragma('user_version', { simple: true });
  if (version === SCHEMA_VERSION) return;
  // Every pending step and the new version commit together, or none does.
  db.transaction(() => {
    for (let v = version; v < SCHEMA_VERSION; v++) db.exec(MIGRATIONS[v]);
    db.pragma(`user_version = ${SCHEMA_VERSION}`);
  }).immediate();
}

const userOf = (r) => r && { id: String(r.id), email: r.email, ...(r.display_name ? { displayName: r.display_name } : {}), passwordHash: r.password_hash, guest: r.guest === 1 };
const deviceOf = (r) => r && { id: r.id, userId: String(r.user_id), publicKey: r.public_key, name: r.name, platform: r.platform, nameIsDefault: r.name_is_default === 1, createdAt: r.created_at };
const pairingOf = (r) => r && { id: r.id, from: r.from_device, to: r.to_device, status: r.status, createdAt: r.created_at };
const folderOf = (r) => r && { id: r.id, pairingId: r.pairing_id, label: r.label, proposerDevice: r.proposer_device, status: r.status, createdAt: r.created_at, acceptedAt: r.accepted_at, locals: JSON.parse(r.locals) };
const trustOf = (r) => r && { hostDeviceId: r.host_device, controllerDeviceId: r.controller_device, allowUnattended: r.allow_unattended === 1, viewOnly: r.view_only === 1, autoEntireScreen: r.auto_entire_screen === 1 };
const sessionOf = (r) => r && { id: r.id, controllerDeviceId: r.controller_device, hostDeviceId: r.host_device, status: r.status, startedAt: r.started_at, endedAt: r.ended_at };
const flag = (v) => (v ? 1 : 0);

/**
 * Opens (or makes) the store in `dir`. Rejects with a StoreError when the
 * folder is used by another server, or its database is locked, damaged or newer.
 */
export async function openSqliteStore(dir, config) {
  const Database = await loadSqlite();
  prepareFolder(dir);
  const file = path.join(dir, DATABASE_FILE);
  const lock = takeFolderLock(Database, dir);
  let db;
  try {
    const isNew = !fs.existsSync(file);
    db = new Database(file, { timeout: BUSY_MS });
    if (isNew) fs.chmodSync(file, 0o600);
    db.pragma('foreign_keys = ON');
    // Reading first tells a damaged file apart before anything is written to it.
    const check = db.pragma('quick_check', { simple: true });
    if (check !== 'ok') {
      const found = String(check).split('\n').filter((line) => line && !line.startsWith('***')).join('; ');
      throw Object.assign(new Error(found), { code: 'SQLITE_CORRUPT' });
    }
    refuseNewer(db, file);
    db.pragma('journal_mode = WAL');
    db.pragma('synchronous = FULL');
    migrate(db);
    // A program holding the write lock would fail every later change: find out now.
    db.exec('BEGIN IMMEDIATE');
    db.exec('COMMIT');
  } catch (error) {
    db?.close();
    lock.close();
    throw explain(error, file);
  }

  const q = (sql) => db.prepare(sql);
  const s = {
    userById: q('SELECT * FROM users WHERE id = ?'),
    userByEmail: q('SELECT * FROM users WHERE email = ?'),
    addUser: q('INSERT INTO users (email, display_name, password_hash, guest, created_at) VALUES (?, ?, ?, ?, ?)'),
    countUsers: q('SELECT COUNT(*) AS n FROM users WHERE guest = ?'),
    token: q('SELECT user_id, last_used_at FROM tokens WHERE token_hash = ?'),
    addToken: q('INSERT OR REPLACE INTO tokens (token_hash, user_id, created_at, last_used_at) VALUES (@hash, @userId, @at, @at)'),
    touchToken: q('UPDATE tokens SET last_used_at = ? WHERE token_hash = ?'),
    removeToken: q('DELETE FROM tokens WHERE token_hash = ?'),
    removeTokensUnusedSince: q('DELETE FROM tokens WHERE last_used_at < ?'),
    device: q('SELECT * FROM devices WHERE id = ?'),
    putDevice: q(`INSERT INTO devices (id, user_id, public_key, name, platform, name_is_default, created_at) VALUES (@id, @userId, @publicKey, @name, @platform, @nameIsDefault, @createdAt)
      ON CONFLICT(id) DO UPDATE SET user_id = excluded.user_id, public_key = excluded.public_key, name = excluded.name, platform = excluded.platform, name_is_default = excluded.name_is_default`),
    removeDevice: q('DELETE FROM devices WHERE id = ?'),
    devicesOf: q('SELECT * FROM devices WHERE user_id = ? ORDER BY rowid'),
    pairing: q('SELECT * FROM pairings WHERE id = ?'),
    pairingBetween: q('SELECT * FROM pairings WHERE (from_device = ? AND to_device = ?) OR (from_device = ? AND to_device = ?) ORDER BY id LIMIT 1'),
    pairingsOf: q('SELECT * FROM pairings WHERE from_device = ? OR to_device = ? ORDER BY id'),
    addPairing: q('INSERT INTO pairings (from_device, to_device, status, created_at) VALUES (?, ?, ?, ?)'),
    putPairing: q('UPDATE pairings SET from_device = ?, to_device = ?, status = ?, created_at = ? WHERE id = ?'),
    removePairing: q('DELETE FROM pairings WHERE id = ?'),
    folder: q('SELECT * FROM folders WHERE id = ?'),
    foldersOf: q('SELECT * FROM folders WHERE pairing_id = ? ORDER BY id'),
    addFolder: q('INSERT INTO folders (pairing_id, label, proposer_device, status, created_at, accepted_at, locals) VALUES (?, ?, ?, ?, ?, ?, ?)'),
    putFolder: q('UPDATE folders SET label = ?, proposer_device = ?, status = ?, accepted_at = ?, locals = ? WHERE id = ?'),
    removeFolder: q('DELETE FROM folders WHERE id = ?'),
    removeFoldersOf: q('DELETE FROM folders WHERE pairing_id = ?'),
    trust: q('SELECT * FROM remote_trust WHERE host_device = ? AND controller_device = ?'),
    trustOf: q('SELECT * FROM remote_trust WHERE host_device = ? ORDER BY controller_device'),
    putTrust: q(`INSERT OR REPLACE INTO remote_trust (host_device, controller_device, allow_unattended, view_only, auto_entire_screen) VALUES (?, ?, ?, ?, ?)`),
    removeTrust: q('DELETE FROM remote_trust WHERE host_device = ? OR controller_device = ?'),
    removeTrustBetween: q('DELETE FROM remote_trust WHERE (host_device = @a AND controller_device = @b) OR (host_device = @b AND controller_device = @a)'),
    session: q('SELECT * FROM remote_sessions WHERE id = ?'),
    addSession: q('INSERT INTO remote_sessions (controller_device, host_device, status, started_at, ended_at) VALUES (?, ?, ?, ?, ?)'),
    putSession: q('UPDATE remote_sessions SET status = ?, ended_at = ? WHERE id = ?'),
    endSessionsBetween: q(`UPDATE remote_sessions SET status = 'ended', ended_at = @endedAt WHERE status != 'ended'
      AND ((controller_device = @a AND host_device = @b) OR (controller_device = @b AND host_device = @a))`),
    anyUser: q('SELECT id FROM users LIMIT 1'),
  };
  const now = () => new Date().toISOString();
  const idOf = (id) => (/^\d+$/.test(String(id)) ? Number(id) : -1);
  let closed = false;

  return {
    kind: 'sqlite',
    file,
    config,
    users: {
      get: async (id) => userOf(s.userById.get(idOf(id))),
      byEmail: async (email) => userOf(s.userByEmail.get(email)),
      add: async ({ email, displayName, passwordHash, guest }) => {
        try {
          const { lastInsertRowid } = s.addUser.run(email, displayName ?? null, passwordHash ?? null, flag(guest), now());
          return userOf(s.userById.get(lastInsertRowid));
        } catch (error) {
          if (error?.code === 'SQLITE_CONSTRAINT_UNIQUE') throw new StoreConflict('email taken');
          throw error;
        }
      },
      count: async ({ guest }) => s.countUsers.get(flag(guest)).n,
    },
    tokens: {
      get: async (hash) => {
        const row = s.token.get(hash);
        return row ? { userId: String(row.user_id), lastUsedAt: row.last_used_at } : undefined;
      },
      add: async (hash, userId, at) => void s.addToken.run({ hash, userId: idOf(userId), at }),
      touch: async (hash, at) => void s.touchToken.run(at, hash),
      remove: async (hash) => void s.removeToken.run(hash),
      removeUnusedSince: async (before) => void s.removeTokensUnusedSince.run(before),
    },
    devices: {
      get: async (id) => deviceOf(s.device.get(String(id))),
      put: async (d) => void s.putDevice.run({ ...d, userId: idOf(d.userId), nameIsDefault: flag(d.nameIsDefault) }),
      remove: async (id) => void s.removeDevice.run(id),
      ofUser: async (userId) => s.devicesOf.all(idOf(userId)).map(deviceOf),
    },
    pairings: {
      get: async (id) => pairingOf(s.pairing.get(id)),
      between: async (a, b) => pairingOf(s.pairingBetween.get(a, b, b, a)),
      involving: async (deviceId) => s.pairingsOf.all(deviceId, deviceId).map(pairingOf),
      add: async ({ from, to, status, createdAt }) => pairingOf(s.pairing.get(s.addPairing.run(from, to, status, createdAt).lastInsertRowid)),
      put: async (p) => void s.putPairing.run(p.from, p.to, p.status, p.createdAt, p.id),
      remove: async (id) => void s.removePairing.run(id),
    },
    folders: {
      get: async (id) => folderOf(s.folder.get(id)),
      ofPairing: async (pairingId) => s.foldersOf.all(pairingId).map(folderOf),
      add: async (f) => folderOf(s.folder.get(
        s.addFolder.run(f.pairingId, f.label, f.proposerDevice, f.status, f.createdAt, f.acceptedAt ?? null, JSON.stringify(f.locals ?? {})).lastInsertRowid)),
      put: async (f) => void s.putFolder.run(f.label, f.proposerDevice, f.status, f.acceptedAt ?? null, JSON.stringify(f.locals ?? {}), f.id),
      remove: async (id) => void s.removeFolder.run(id),
      removeOfPairing: async (pairingId) => void s.removeFoldersOf.run(pairingId),
    },
    trust: {
      get: async (host, controller) => trustOf(s.trust.get(host, controller)),
      ofHost: async (host) => s.trustOf.all(host).map(trustOf),
      put: async (t) => void s.putTrust.run(t.hostDeviceId, t.controllerDeviceId, flag(t.allowUnattended), flag(t.viewOnly), flag(t.autoEntireScreen)),
      removeBetween: async (a, b) => void s.removeTrustBetween.run({ a, b }),
      removeFor: async (deviceId) => void s.removeTrust.run(deviceId, deviceId),
    },
    sessions: {
      get: async (id) => sessionOf(s.session.get(id)),
      add: async (x) => sessionOf(s.session.get(s.addSession.run(x.controllerDeviceId, x.hostDeviceId, x.status, x.startedAt, x.endedAt ?? null).lastInsertRowid)),
      put: async (x) => void s.putSession.run(x.status, x.endedAt ?? null, x.id),
      endBetween: async (a, b, endedAt) => void s.endSessionsBetween.run({ a, b, endedAt }),
    },
    check: async () => void s.anyUser.get(),
    reset: async () => {
      db.exec('DELETE FROM remote_sessions; DELETE FROM remote_trust; DELETE FROM folders; DELETE FROM pairings; DELETE FROM tokens; DELETE FROM devices; DELETE FROM users;');
    },
    close: async () => {
      if (closed) return;
      closed = true;
      db.close();
      lock.close();
    },
    /** A consistent copy of the database in one file, taken while the server runs. */
    backup: (destination) => db.backup(destination),
  };
}

/** Copies the database of `dir` into one file, also while a server runs on it. */
export async function backupDatabase(dir, destination) {
  const Database = await loadSqlite();
  const file = path.join(dir, DATABASE_FILE);
  if (!fs.existsSync(file)) throw new StoreError(`there is no database in ${dir}`);
  let db;
  try {
    db = new Database(file, { readonly: true, fileMustExist: true, timeout: BUSY_MS });
    await db.backup(destination);
  } catch (error) {
    throw explain(error, file);
  } finally {
    db?.close();
  }
}
