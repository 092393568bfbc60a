// Test support: the local coordination server in-process, with accounts and
// paired devices made through the page's own client.
import { randomBytes } from 'node:crypto';
import { startCoordinationServer, type CoordinationServer, type CoordinationStore } from '../../../../tools/coordination-server/src/app.mjs';
import { identityFromSecret } from '../identity/identity';
import { createApiRequest } from '../server/apiClient';
import { createServerApi } from '../server/serverApi';
import { memoryStorage } from '../../shared/lib/storage';

export type { CoordinationServer };

export function startLocalServer(port = 0, store?: CoordinationStore) {
  return startCoordinationServer({ port, testControls: true, store });
}

export async function signedInApi(url: string) {
  const storage = memoryStorage({ 'nuvok.serverUrl': url });
  const api = createServerApi(createApiRequest({ storage, logError: () => {} }));
  const email = `t${randomBytes(6).toString('hex')}@example.test`;
  const password = 'password-1';
  const reply = await api.register(email, password);
  storage.setItem('nuvok.token', reply.token);
  return { api, token: reply.token, storage, email, password };
}

export async function registeredDevice(api: ReturnType<typeof createServerApi>, name = 'Device') {
  const identity = identityFromSecret(randomBytes(32).toString('hex'));
  await api.registerDevice({ deviceId: identity.deviceId, publicKey: identity.publicKeyHex, name, platform: 'linux', nameIsDefault: false });
  return identity.deviceId;
}

export async function acceptedPair(api: ReturnType<typeof createServerApi>, a: string, b: string) {
  await api.requestPairing(a, b);
  const { pairings } = await api.getPairings(b);
  await api.acceptPairing(pairings![0].pairingId);
  return pairings![0].pairingId;
}

/** Resolves when `check` holds, polling on real time (network events are real here). */
export async function until(check: () => boolean, ms = 5000) {
  const started = Date.now();
  while (!check()) {
    if (Date.now() - started > ms) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, 10));
  }
}
