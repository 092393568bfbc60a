// Page script for browser tests: the server client, identity and signaling of
// this page, reachable from the test.
import { loadIdentity } from '../../identity/identity';
import { createApiRequest } from '../../server/apiClient';
import { createServerApi } from '../../server/serverApi';
import { checkServerHealth } from '../../server/publicRequests';
import { setAuthToken } from '../../server/settings';
import { createSignaling } from '../signalingClient';
import { acceptedPeersOf, SignalRouter } from '../dispatch';

const signaling = createSignaling();
const received: unknown[] = [];
const router = new SignalRouter();
router.on('sharing', (from, payload) => received.push({ from, payload }));

(window as unknown as { __coord: unknown }).__coord = {
  serverApi: createServerApi(createApiRequest()),
  createServerApi,
  createApiRequest,
  loadIdentity,
  setAuthToken,
  checkServerHealth,
  received,
  events: [] as string[],
  connect(token: string, deviceId: string, acceptedIds: string[]) {
    const events = (window as unknown as { __coord: { events: string[] } }).__coord.events;
    const isAcceptedPeer = acceptedPeersOf(acceptedIds.map((id) => ({ id, status: 'accepted' })));
    signaling.connectSignaling(token, deviceId, {
      onConnect: () => events.push('connect'),
      onPairRequest: () => events.push('pair_request'),
      onSignal: (envelope) => router.dispatch(envelope, { isAcceptedPeer, headless: false }),
    });
  },
  sendSignal: signaling.sendSignal,
};
