// The store in memory: records are copied in and out, so a change that is not
// written back with put is lost here exactly as it would be in a database.
import { StoreConflict } from './storeErrors.mjs';

const copy = (value) => (value === undefined ? undefined : structuredClone(value));

function table(key = (r) => r.id) {
  const rows = new Map();
  return {
    rows,
    get: (id) => copy(rows.get(id)),
    put: (record) => void rows.set(key(record), copy(record)),
    remove: (id) => void rows.delete(id),
    where: (pred) => [...rows.values()].filter(pred).map(copy),
  };
}

export function createMemoryStore(config) {
  let users, tokens, devices, pairings, folders, trust, sessions, next;
  const clear = () => {
    users = table();
    tokens = new Map();
    devices = table();
    pairings = table();
    folders = table();
    trust = table((t) => `${t.hostDeviceId}|${t.controllerDeviceId}`);
    sessions = table();
    next = { user: 1, pairing: 1, folder: 1, session: 1 };
  };
  clear();

  return {
    kind: 'memory',
    config,
    users: {
      get: async (id) => users.get(id),
      byEmail: async (email) => users.where((u) => u.email === email)[0],
      add: async (fields) => {
        if (users.where((u) => u.email === fields.email).length) throw new StoreConflict('email taken');
        const user = { ...fields, id: String(next.user++) };
        users.put(user);
        return copy(user);
      },
      count: async ({ guest }) => users.where((u) => u.guest === guest).length,
    },
    tokens: {
      get: async (hash) => copy(tokens.get(hash)),
      add: async (hash, userId, at) => void tokens.set(hash, { userId, lastUsedAt: at }),
      touch: async (hash, at) => {
        if (tokens.has(hash)) tokens.get(hash).lastUsedAt = at;
      },
      remove: async (hash) => void tokens.delete(hash),
      removeUnusedSince: async (before) => {
        for (const [hash, t] of tokens) if (t.lastUsedAt < before) tokens.delete(hash);
      },
    },
    devices: {
      get: async (id) => devices.get(id),
      put: async (device) => devices.put(device),
      remove: async (id) => devices.remove(id),
      ofUser: async (userId) => devices.where((d) => d.userId === userId),
    },
    pairings: {
      get: async (id) => pairings.get(id),
      between: async (a, b) => pairings.where((p) => (p.from === a && p.to === b) || (p.from === b && p.to === a))[0],
      involving: async (deviceId) => pairings.where((p) => p.from === deviceId || p.to === deviceId),
      add: async (fields) => {
        const pairing = { ...fields, id: next.pairing++ };
        pairings.put(pairing);
        return copy(pairing);
      },
      put: async (pairing) => pairings.put(pairing),
      remove: async (id) => {
        pairings.remove(id);
        for (const f of folders.where((f) => f.pairingId === id)) folders.remove(f.id);
      },
    },
    folders: {
      get: async (id) => folders.get(id),
      ofPairing: async (pairingId) => folders.where((f) => f.pairingId === pairingId),
      add: async (fields) => {
        const folder = { ...fields, id: next.folder++ };
        folders.put(folder);
        return copy(folder);
      },
      put: async (folder) => folders.put(folder),
      remove: async (id) => folders.remove(id),
      removeOfPairing: async (pairingId) => {
        for (const f of folders.where((f) => f.pairingId === pairingId)) folders.remove(f.id);
      },
    },
    trust: {
      get: async (host, controller) => trust.get(`${host}|${controller}`),
      ofHost: async (host) => trust.where((t) => t.hostDeviceId === host),
      put: async (record) => trust.put(record),
      removeBetween: async (a, b) => {
        trust.remove(`${a}|${b}`);
        trust.remove(`${b}|${a}`);
      },
      removeFor: async (deviceId) => {
        for (const t of trust.where((t) => t.hostDeviceId === deviceId || t.controllerDeviceId === deviceId)) {
          trust.remove(`${t.hostDeviceId}|${t.controllerDeviceId}`);
        }
      },
    },
    sessions: {
      get: async (id) => sessions.get(id),
      add: async (fields) => {
        const session = { ...fields, id: next.session++ };
        sessions.put(session);
        return copy(session);
      },
      put: async (session) => sessions.put(session),
      endBetween: async (a, b, endedAt) => {
        const between = (s) => (s.controllerDeviceId === a && s.hostDeviceId === b) || (s.controllerDeviceId === b && s.hostDeviceId === a);
        for (const s of sessions.where((s) => s.status !== 'ended' && between(s))) sessions.put({ ...s, status: 'ended', endedAt });
      },
    },
    check: async () => {},
    reset: async () => clear(),
    close: async () => {},
  };
}
