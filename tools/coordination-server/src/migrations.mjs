// The database's schema, one step per release that changed it. Step i takes
// schema version i to i + 1 (PRAGMA user_version); a step is never edited once
// released, only followed by new ones.
export const MIGRATIONS = [
  // 1: the first release.
  `
  CREATE TABLE users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email TEXT NOT NULL UNIQUE,
    display_name TEXT,
    password_hash TEXT,
    guest INTEGER NOT NULL,
    created_at TEXT NOT NULL
  );
  CREATE TABLE tokens (
    token_hash TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL
  );
  CREATE TABLE devices (
    id TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    public_key TEXT NOT NULL,
    name TEXT NOT NULL,
    platform TEXT NOT NULL,
    name_is_default INTEGER NOT NULL,
    created_at TEXT NOT NULL
  );
  CREATE INDEX devices_user ON devices(user_id);
  CREATE TABLE pairings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    from_device TEXT NOT NULL,
    to_device TEXT NOT NULL,
    status TEXT NOT NULL,
    created_at TEXT NOT NULL
  );
  CREATE INDEX pairings_from ON pairings(from_device);
  CREATE INDEX pairings_to ON pairings(to_device);
  CREATE TABLE folders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    pairing_id INTEGER NOT NULL REFERENCES pairings(id) ON DELETE CASCADE,
    label TEXT NOT NULL,
    proposer_device TEXT NOT NULL,
    status TEXT NOT NULL,
    created_at TEXT NOT NULL,
    accepted_at TEXT,
    locals TEXT NOT NULL
  );
  CREATE INDEX folders_pairing ON folders(pairing_id);
  CREATE TABLE remote_trust (
    host_device TEXT NOT NULL,
    controller_device TEXT NOT NULL,
    allow_unattended INTEGER NOT NULL,
    view_only INTEGER NOT NULL,
    auto_entire_screen INTEGER NOT NULL,
    PRIMARY KEY (host_device, controller_device)
  );
  CREATE TABLE remote_sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    controller_device TEXT NOT NULL,
    host_device TEXT NOT NULL,
    status TEXT NOT NULL,
    started_at TEXT NOT NULL,
    ended_at TEXT
  );
  `,
  // 2: tokens unused for long expire, counted for the tokens already given from this step on;
  // unpairing ends what the pairing gave, which earlier servers kept past it.
  `
  ALTER TABLE tokens ADD COLUMN last_used_at TEXT NOT NULL DEFAULT '';
  UPDATE tokens SET last_used_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now');
  CREATE INDEX tokens_last_used ON tokens(last_used_at);
  DELETE FROM folders WHERE pairing_id NOT IN (SELECT id FROM pairings WHERE status = 'accepted');
  DELETE FROM remote_trust WHERE NOT EXISTS (
    SELECT 1 FROM pairings p WHERE p.status = 'accepted'
      AND ((p.from_device = remote_trust.host_device AND p.to_device = remote_trust.controller_device)
        OR (p.from_device = remote_trust.controller_device AND p.to_device = remote_trust.host_device)));
  `,
];

export const SCHEMA_VERSION = MIGRATIONS.length;
