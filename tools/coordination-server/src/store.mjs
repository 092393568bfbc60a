// The store: everything the server keeps about accounts, devices, pairings,
// folder agreements, remote-control trust and sessions. Two implementations
// share one asynchronous interface, so another engine (PostgreSQL, say) is a
// third implementation of it rather than a change to the server's rules:
//
//   users     get(id), byEmail(email), add({email, displayName?, passwordHash, guest}) -> user, count({guest})
//   tokens    get(tokenHash) -> {userId, lastUsedAt}, add(tokenHash, userId, at), touch(tokenHash, at), remove(tokenHash), removeUnusedSince(at)
//   devices   get(id), put(device), remove(id), ofUser(userId)
//   pairings  get(id), between(a, b), involving(deviceId), add(fields) -> pairing, put(pairing), remove(id)
//   folders   get(id), ofPairing(pairingId), add(fields) -> folder, put(folder), remove(id), removeOfPairing(pairingId)
//   trust     get(hostId, controllerId), ofHost(hostId), put(record), removeBetween(a, b), removeFor(deviceId)
//   sessions  get(id), add(fields) -> session, put(session), endBetween(a, b, endedAt)
//   check() rejects when the data cannot be read; reset(), close()
//
// Records are plain objects; a caller that changes one writes it back with
// put. Times are ISO-8601 texts, which sort as they compare. `users.add` rejects with a StoreConflict when the e-mail is taken.
// `config` (ICE servers, about, releases, installer files) is the running
// server's configuration, never stored.
import { createMemoryStore } from './memoryStore.mjs';

export { StoreConflict, StoreError } from './storeErrors.mjs';

export const DEFAULT_ABOUT = {
  appName: 'Nu-Vok',
  tagline: 'Direct file sync between your devices',
  description: 'Coordination server for Nu-Vok devices.',
  developerName: '',
  contactEmail: '',
  websiteUrl: '',
  privacyUrl: '',
  termsUrl: '',
  copyrightText: '',
};

export function defaultConfig() {
  return {
    iceServers: [],
    about: { ...DEFAULT_ABOUT },
    aboutRevision: 1,
    /** platform -> {version, downloadUrl, sha256, fileName, fileSize, changelog, mandatory, minimumVersion} */
    releases: {},
    /** file name -> installer bytes served under /updates/ */
    updateFiles: {},
    /** pause between the pieces of an installer download */
    updatePaceMs: undefined,
  };
}

/** The in-memory store, for tests and `make run`. */
export function createStore() {
  return createMemoryStore(defaultConfig());
}

/** Empties the store and its configuration (tests). */
export async function resetStore(store) {
  await store.reset();
  store.config = defaultConfig();
}
