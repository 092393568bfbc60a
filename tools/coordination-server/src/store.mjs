// Everything the server knows, in memory. Kept apart from the HTTP and socket
// layers so a test can stop the server and start it again on the same state.

export const DEFAULT_ABOUT = {
  appName: 'Nu-Vok',
  tagline: 'Direct file sync between your devices',
  description: 'Local coordination server for development and tests.',
  developerName: '',
  contactEmail: '',
  websiteUrl: '',
  privacyUrl: '',
  termsUrl: '',
  copyrightText: '',
};

export function createStore() {
  return {
    /** @type {Map<string, {id: string, email: string, displayName?: string, passwordHash: string|null, guest: boolean}>} */
    users: new Map(),
    /** @type {Map<string, string>} e-mail (lower case) -> user id */
    usersByEmail: new Map(),
    /** @type {Map<string, string>} token -> user id */
    tokens: new Map(),
    /** @type {Map<string, {id: string, userId: string, publicKey: string, name: string, platform: string, nameIsDefault: boolean, createdAt: string}>} */
    devices: new Map(),
    /** @type {Map<number, {id: number, from: string, to: string, status: string, createdAt: string}>} */
    pairings: new Map(),
    /** @type {Map<number, {id: number, pairingId: number, label: string, proposerDevice: string, status: string, createdAt: string, acceptedAt: string|null, locals: Map<string, object>}>} */
    folders: new Map(),
    /** @type {Map<string, {hostDeviceId: string, controllerDeviceId: string, allowUnattended: boolean, viewOnly: boolean, autoEntireScreen: boolean}>} */
    trust: new Map(),
    /** @type {Map<number, {id: number, controllerDeviceId: string, hostDeviceId: string, status: string, startedAt: string, endedAt: string|null}>} */
    sessions: new Map(),
    next: { user: 1, pairing: 1, folder: 1, session: 1 },
    config: {
      iceServers: [],
      about: { ...DEFAULT_ABOUT },
      aboutRevision: 1,
      /** platform -> {version, downloadUrl, sha256, fileName, fileSize, changelog, mandatory, minimumVersion} */
      releases: {},
      /** file name -> installer bytes served under /updates/ */
      updateFiles: {},
      /** pause between the pieces of an installer download */
      updatePaceMs: undefined,
    },
  };
}

/** Empties the store in place (accounts, devices, pairings, folders, trust, sessions, config). */
export function resetStore(store) {
  const fresh = createStore();
  for (const key of Object.keys(fresh)) store[key] = fresh[key];
}
