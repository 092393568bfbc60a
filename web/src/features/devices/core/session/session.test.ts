import { randomBytes } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { identityFromSecret } from '../../../../services/identity';
import { createApiRequest, createServerApi, memoryStorage } from '../../../../services/server';
import type { SignalingHandlers } from '../../../../services/signaling';
import { registeredDevice, signedInApi, startLocalServer, type CoordinationServer } from '../../../../services/signaling/localServer.testkit';
import { FakeClock, flush } from '../../../../shared/testing/fakeClock';
import type { DefaultPathHost } from '../defaultPath';
import { LOCAL_PATHS_KEY } from '../localPaths';
import { CoordinationSession, type SessionBinding, type SessionEngine } from '.';

let server: CoordinationServer;
beforeEach(async () => {
  server = await startLocalServer();
});
afterEach(async () => {
  await server.close();
});

async function control(path: string, body: unknown) {
  await fetch(`${server.url}/__test/${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
}

const desktopHost: DefaultPathHost = {
  isDesktop: true,
  headless: false,
  mobile: false,
  getDefaultSyncPath: async (name) => `/home/u/Documents/Nu-Vok/${name}`,
};

/** A session against the local server with a recording engine, signaling and notices. */
type SessionOptions = { signedIn?: boolean; storage?: Record<string, string>; host?: DefaultPathHost };

async function makeSession(options: SessionOptions = {}) {
  const account = await signedInApi(server.url);
  const storage = memoryStorage({ 'nuvok.serverUrl': server.url, ...(options.signedIn === false ? {} : { 'nuvok.token': account.token }), ...options.storage });
  const calls: string[] = [];
  // As the page does: a token the server refuses asks for a new sign-in.
  const request = createApiRequest({ storage, logError: () => {}, onUnauthorised: (token) => session.tokenRefused(token) });
  const realApi = createServerApi(request);
  const api = new Proxy(realApi, {
    get: (target, name: keyof typeof realApi) => (...args: unknown[]) => {
      calls.push(`api.${String(name)}`);
      return (target[name] as (...a: unknown[]) => unknown)(...args);
    },
  });
  const me = identityFromSecret(randomBytes(32).toString('hex'));
  const bindings = new Map<string, SessionBinding[]>();
  let handlers: SignalingHandlers = {};
  const toasts: string[] = [];
  let activity = 0;
  const clock = new FakeClock();
  const engine: SessionEngine = {
      init: () => void calls.push('engine.init'),
      setIceServers: (list) => void calls.push(`engine.ice ${JSON.stringify(list)}`),
      connectPeer: (id) => void calls.push(`engine.connect ${id}`),
      disconnectPeer: (id) => void calls.push(`engine.disconnect ${id}`),
      setDeviceFolders: (id, list) => {
        if (list.length === 0) calls.push(`engine.unbind ${id}`);
        bindings.set(id, list);
      },
      forceSync: async () => {
        calls.push('engine.forceSync');
        return true;
      },
    };
  const session = new CoordinationSession({
    api,
    storage,
    identity: () => me,
    engine,
    connectSignaling: (_token, _id, h) => {
      calls.push('signaling.connect');
      handlers = h;
    },
    closeSignaling: () => void calls.push('signaling.close'),
    sendDeviceRename: (name) => void calls.push(`rename ${name}`),
    headless: { isHeadless: () => false, forceSync: async () => true, folderFiles: async () => [] },
    host: options.host ?? desktopHost,
    notices: {
      showToast: (m) => void toasts.push(m),
      notifyActivity: (n = 1) => void (activity += n),
      trackSyncedFiles: () => {},
    },
    text: (key, values) => (values ? `${key} ${JSON.stringify(values)}` : key),
    lang: () => 'en',
    userAgent: 'Mozilla/5.0 (X11; Linux x86_64)',
    clock,
    checkHealth: async () => true,
    iceFallback: [],
    onPairingEnded: (id) => void calls.push(`pairingEnded ${id}`),
    logger: { error: () => {}, warn: () => {}, log: () => {} },
  });
  const settled = () => until(() => calls.includes('signaling.connect') || !storage.getItem('nuvok.token'));
  return { session, storage, calls, api: account.api, account, me, bindings, engine, toasts, clock, handlers: () => handlers, settled, activity: () => activity };
}

async function until(check: () => boolean, ms = 5000) {
  const started = Date.now();
  while (!check()) {
    if (Date.now() - started > ms) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, 5));
  }
}

describe('session start', () => {
  it('registers, starts the engine with the server ICE list, loads pairings, then connects the signaling', async () => {
    await control('config', { iceServers: [{ urls: 'turn:127.0.0.1:3478' }] });
    const s = await makeSession();
    s.session.start();
    await s.settled();
    await until(() => s.calls.some((c) => c.startsWith('engine.ice')));
    const order = s.calls.filter((c) => !c.startsWith('api.getIceConfig') && !c.startsWith('engine.ice'));
    expect(order.slice(0, 4)).toEqual(['api.registerDevice', 'engine.init', 'api.getPairings', 'signaling.connect']);
    expect(s.calls).toContain('engine.ice [{"urls":"turn:127.0.0.1:3478"}]');
    s.session.dispose();
  });

  it.each([
    ['/devices/register', 401, true],
    ['/pairings*', 401, true],
    ['/devices/register', 500, false],
  ])('a %s reply of %i signs out: %s', async (path, status, signsOut) => {
    const s = await makeSession({ storage: { 'nuvok.account': '{"email":"a@b.c"}' } });
    await control('fail', { path, status, body: { error: 'no' } });
    s.session.start();
    await until(() => s.calls.includes('signaling.connect') || s.session.getState().signedIn === false);
    await flush();
    expect(s.session.getState().signedIn).toBe(!signsOut);
    expect(s.storage.getItem('nuvok.token') === null).toBe(signsOut);
    expect(s.storage.getItem('nuvok.account') === null).toBe(signsOut);
    expect(s.calls.includes('signaling.connect')).toBe(!signsOut);
    s.session.dispose();
  });

  it('runs nothing but the health checks without a token', async () => {
    const s = await makeSession({ signedIn: false });
    s.session.start();
    await flush();
    expect(s.calls.filter((c) => c !== 'signaling.close')).toEqual([]);
    await flush();
    expect(s.session.getState().serverConnected).toBe(true);
    s.session.dispose();
  });
});

/** A started session paired with one registered peer, its pairings loaded. */
async function pairedSession(options: SessionOptions = {}) {
  const s = await makeSession(options);
  s.session.start();
  await s.settled();
  const peer = await registeredDevice(s.api, 'Peer');
  await s.api.requestPairing(peer, s.me.deviceId);
  const { pairings } = await s.api.getPairings(s.me.deviceId);
  const pairingId = pairings![0].pairingId;
  await s.api.acceptPairing(pairingId);
  await s.session.loadPairings();
  return { ...s, peer, pairingId };
}

type Paired = Awaited<ReturnType<typeof pairedSession>>;

describe('signaling events', () => {

  it('reads the pairings again on the first connect only; a reconnection also refreshes ICE and forces a sync', async () => {
    const s = await pairedSession();
    let before = s.calls.length;
    s.handlers().onConnect!();
    expect(s.session.getState().serverConnected).toBe(true);
    await until(() => s.calls.length > before);
    expect(s.calls.slice(before)).toEqual(['api.getPairings']);
    before = s.calls.length;
    s.handlers().onDisconnect!();
    expect(s.session.getState().serverConnected).toBe(false);
    s.handlers().onConnect!();
    await until(() => s.calls.includes('engine.forceSync'));
    expect(s.calls.slice(before)).toEqual(expect.arrayContaining(['api.getPairings', 'api.getIceConfig', 'engine.forceSync']));
    s.session.dispose();
  });

  it('applies a presence snapshot to the cards it names only, connecting online ones and disconnecting none', async () => {
    const s = await pairedSession();
    expect(s.session.getState().devices.map((d) => [d.id, d.online])).toEqual([[s.peer, false]]);
    s.handlers().onPresence!({ deviceId: s.peer, online: true });
    expect(s.session.getState().devices[0].online).toBe(true);
    const before = s.calls.length;
    s.handlers().onPresenceSnapshot!([{ deviceId: 'UNKNOWN', online: true }]);
    expect(s.session.getState().devices[0].online).toBe(true);
    s.handlers().onPresenceSnapshot!([{ deviceId: s.peer, online: false }]);
    expect(s.session.getState().devices[0].online).toBe(false);
    expect(s.calls.slice(before).filter((c) => c.startsWith('engine.'))).toEqual([]);
    s.handlers().onPresenceSnapshot!([{ deviceId: s.peer, online: true }]);
    expect(s.calls.slice(before)).toContain(`engine.connect ${s.peer}`);
    s.handlers().onPresence!({ deviceId: s.peer, online: false });
    expect(s.calls).toContain(`engine.disconnect ${s.peer}`);
    s.session.dispose();
  });

  it.each([
    ['a presence event', (s: Paired, online: boolean) => s.handlers().onPresence!({ deviceId: s.peer, online })],
    ['a presence snapshot', (s: Paired, online: boolean) => s.handlers().onPresenceSnapshot!([{ deviceId: s.peer, online }])],
  ])('keeps %s heard while a reload was under way over that reload\'s older online flag', async (_name, hear) => {
    // Both programs reconnect to a restarted server: the peer's "online" arrives
    // while this device's reload, read before the peer joined, is still on its way.
    const s = await pairedSession();
    await control('delay', { method: 'GET', path: '/pairings*', ms: 300, times: 1 });
    const reads = () => s.calls.filter((c) => c === 'api.getPairings').length;
    const before = reads();
    s.handlers().onConnect!();
    await until(() => reads() > before);
    hear(s, true);
    await new Promise((r) => setTimeout(r, 500));
    expect(s.session.getState().devices.map((d) => [d.id, d.online])).toEqual([[s.peer, true]]);
    // A reload asked for after the last presence event gives the flag again.
    await s.session.loadPairings();
    expect(s.session.getState().devices[0].online).toBe(false);
    s.session.dispose();
  });

  it('shows a pair request made before its socket joined once the first connect reads the pairings again', async () => {
    const s = await makeSession();
    s.session.start();
    await s.settled();
    // The server tells only sockets already joined: this request's event reaches no one.
    const peer = await registeredDevice(s.api, 'Early');
    await s.api.requestPairing(peer, s.me.deviceId);
    expect(s.session.getState().pendingRequests).toEqual([]);
    s.handlers().onConnect!();
    await until(() => s.session.getState().pendingRequests.length === 1);
    expect(s.session.getState().pendingRequests[0]).toMatchObject({ fromName: 'Early', fromId: peer });
    s.session.dispose();
  });

  it('shows incoming requests again, toasts and counts activity on a pair request', async () => {
    const s = await makeSession();
    s.session.start();
    await s.settled();
    const peer = await registeredDevice(s.api, 'Asker');
    await s.api.requestPairing(peer, s.me.deviceId);
    s.handlers().onPairRequest!();
    await until(() => s.session.getState().pendingRequests.length === 1);
    const [request] = s.session.getState().pendingRequests;
    expect(request).toMatchObject({ fromName: 'Asker', fromId: peer });
    expect(s.toasts).toContain('toastNewPairRequest');
    expect(s.activity()).toBe(1);
    s.session.dismiss(request);
    expect(s.session.getState().hiddenRequestIds.has(request.id)).toBe(true);
    s.handlers().onPairRequest!();
    expect(s.session.getState().hiddenRequestIds.size).toBe(0);
    s.session.dispose();
  });
});

describe('at rest', () => {
  it('tells subscribers nothing while health checks and presence find nothing new, and at once when something changes', async () => {
    const s = await pairedSession();
    s.handlers().onPresence!({ deviceId: s.peer, online: true });
    let told = 0;
    s.session.subscribe(() => void told++);
    const state = s.session.getState();
    // A minute of health checks that find the server as it was, and a presence snapshot that changes nothing.
    for (let i = 0; i < 6; i++) await s.clock.advance(10_000);
    s.handlers().onConnect!();
    s.handlers().onPresenceSnapshot!([{ deviceId: s.peer, online: true }]);
    expect(told).toBe(0);
    expect(s.session.getState()).toBe(state);
    s.handlers().onDisconnect!();
    expect(told).toBe(1);
    expect(s.session.getState().serverConnected).toBe(false);
    s.session.dispose();
  });
});

describe('folder bindings', () => {
  it('binds a default path it chose, refuses a path the server named for it, and never binds the home folder', async () => {
    const s = await pairedSession();
    const { peer, pairingId } = s;
    for (const [label, ours] of [['..', ''], ['Elsewhere', '/etc'], ['Home', '/home/u']]) {
      await s.api.proposeFolder(pairingId, { proposerDevice: peer, label, localPath: '/peer/side' });
      const folders = (await s.api.getPairings(s.me.deviceId)).pairings![0].folders!;
      await s.api.acceptFolder(folders[folders.length - 1].id, { deviceId: s.me.deviceId, localPath: ours });
    }
    // The home folder counts as chosen here, yet is still refused.
    const homeFolder = (await s.api.getPairings(s.me.deviceId)).pairings![0].folders!.find((f) => f.label === 'Home')!;
    s.storage.setItem(LOCAL_PATHS_KEY, JSON.stringify({ folders: { [homeFolder.id]: '/home/u' }, proposed: [] }));
    await s.session.loadPairings();
    await until(() => (s.bindings.get(peer)?.length ?? 0) > 0);
    const code7 = peer.slice(0, 7);
    expect(s.bindings.get(peer)!.map((b) => b.localPath)).toEqual([`/home/u/Documents/Nu-Vok/${code7}/_`]);
    const refused = s.session.getState().devices[0].folders.filter((f) => f.localPathRefused).map((f) => f.label);
    expect(refused.sort()).toEqual(['Elsewhere', 'Home']);
    await s.clock.advance(1_000);
    expect(s.toasts.filter((t) => t.startsWith('toastFolderPathRefused') || t.startsWith('toastFoldersPathRefused'))).toEqual(['toastFoldersPathRefused {"count":2}']);
    // A path the user then picks here binds.
    const elsewhere = s.session.getState().devices[0].folders.find((f) => f.label === 'Elsewhere')!;
    await s.session.rebindFolder(peer, elsewhere.id, '/srv/photos');
    await until(() => (s.bindings.get(peer)?.length ?? 0) === 2);
    s.session.dispose();
  });
});

/** A paired session with the peer's folder "Photos" accepted and bound here at its default path. */
async function photosBound() {
  const s = await pairedSession();
  await s.api.proposeFolder(s.pairingId, { proposerDevice: s.peer, label: 'Photos', localPath: '/peer/photos' });
  const folder = (await s.api.getPairings(s.me.deviceId)).pairings![0].folders![0];
  await s.api.acceptFolder(folder.id, { deviceId: s.me.deviceId, localPath: '' });
  await s.session.loadPairings();
  await until(() => (s.bindings.get(s.peer)?.length ?? 0) > 0);
  return { s, folder, path: s.bindings.get(s.peer)![0].localPath };
}

describe('a bound folder that goes missing', () => {
  it('is marked on its row, kept marked across reloads, and told in a notice with the way out; and when it is back', async () => {
    const { s, folder, path } = await photosBound();
    const row = () => s.session.getState().devices[0].folders.find((f) => f.id === folder.id)!;

    s.engine.onFolderHealth!(path, false);
    expect(row().localMissing).toBe(true);
    expect(s.toasts.at(-1)).toBe(`toastFolderMissing ${JSON.stringify({ name: 'Photos', path: `\u2066${path}\u2069` })}`);
    await s.session.loadPairings();
    await until(() => row()?.localMissing === true);

    s.engine.onFolderHealth!(path, true);
    expect(row().localMissing).toBe(false);
    expect(s.toasts.at(-1)).toBe(`toastFolderBack ${JSON.stringify({ name: 'Photos', path: `\u2066${path}\u2069` })}`);
    s.session.dispose();
  });
});

describe('versions of the user\'s that sync replaced and kept in the trash', () => {
  it('are told in one notice per folder, naming the file and where its version is kept, or how many and the trash', async () => {
    const { s, path } = await photosBound();
    const kept = () => s.toasts.filter((t) => t.startsWith('toastVersion'));

    s.engine.onVersionKept!(path, 'docs/a.txt', '.nuvok-trash/docs/a~20250102-030405.txt');
    expect(kept()).toEqual([]);
    await s.clock.advance(2_000);
    expect(kept()).toEqual([`toastVersionKept ${JSON.stringify({ name: 'Photos', file: '\u2066docs/a.txt\u2069', path: `\u2066${path}/.nuvok-trash/docs/a~20250102-030405.txt\u2069` })}`]);

    s.engine.onVersionKept!(path, 'a.txt', '.nuvok-trash/a~20250102-030405.txt');
    s.engine.onVersionKept!(path, 'b.txt', '.nuvok-trash/b~20250102-030405.txt');
    await s.clock.advance(2_000);
    expect(kept().slice(1)).toEqual([`toastVersionsKept ${JSON.stringify({ name: 'Photos', count: 2, path: `\u2066${path}/.nuvok-trash\u2069` })}`]);
    s.session.dispose();
  });
});

describe('folders whose location this device did not choose', () => {
  it('after a restored identity lists each as not syncing, says so in one notice, and binds each once its location is chosen, the same path included', async () => {
    const s = await pairedSession();
    const { peer, pairingId } = s;
    // Paths the server holds for this device, set before the identity came to this machine.
    for (const label of ['one', 'two', 'three']) {
      await s.api.proposeFolder(pairingId, { proposerDevice: peer, label, localPath: '/peer/side' });
      const folders = (await s.api.getPairings(s.me.deviceId)).pairings![0].folders!;
      await s.api.acceptFolder(folders[folders.length - 1].id, { deviceId: s.me.deviceId, localPath: `/srv/${label}` });
    }
    await s.session.loadPairings();
    await s.session.loadPairings();
    await s.clock.advance(1_000);
    const folders = () => s.session.getState().devices[0].folders;
    expect(folders().map((f) => [f.label, f.localPathRefused])).toEqual([['one', true], ['two', true], ['three', true]]);
    expect(s.bindings.get(peer) ?? []).toEqual([]);
    expect(s.toasts.filter((t) => t.includes('PathRefused'))).toEqual(['toastFoldersPathRefused {"count":3}']);
    // The settings save the path chosen in the picker, here the very path the server named.
    const two = folders().find((f) => f.label === 'two')!;
    await s.session.saveFolderSettings(peer, two.id, { mode: 'send_receive', localPath: '/srv/two', autoDeleteSeconds: null, trashRetentionDays: null });
    await until(() => (s.bindings.get(peer) ?? []).length === 1);
    expect(s.bindings.get(peer)!.map((b) => [b.folderId, b.localPath])).toEqual([[two.id, '/srv/two']]);
    expect(folders().filter((f) => f.localPathRefused).map((f) => f.label)).toEqual(['one', 'three']);
    // Nothing more is said of the two still waiting.
    await s.session.loadPairings();
    await s.clock.advance(1_000);
    expect(s.toasts.filter((t) => t.includes('PathRefused'))).toHaveLength(1);
    s.session.dispose();
  });
});

describe('default paths that cannot be made or kept', () => {
  const noDocuments: DefaultPathHost = { ...desktopHost, getDefaultSyncPath: () => Promise.reject(new Error('no Documents folder')) };
  const browser: DefaultPathHost = { isDesktop: false, headless: false, mobile: false };

  it.each([
    ['a desktop without a default path toasts it', noDocuments, false, (peer: string) => [`[debug] buildDefaultPath returned null for ${peer.slice(0, 7)}`]],
    ['a browser leaves the choice to the user, silently', browser, false, () => []],
    ['a refused store of the path toasts the server text', desktopHost, true, () => ['[debug] persist failed: disk full']],
  ])('%s', async (_name, host, refuseStore, expected) => {
    const s = await pairedSession({ host });
    await s.api.proposeFolder(s.pairingId, { proposerDevice: s.peer, label: 'Photos', localPath: '/peer/photos' });
    const folder = (await s.api.getPairings(s.me.deviceId)).pairings![0].folders![0];
    await s.api.acceptFolder(folder.id, { deviceId: s.me.deviceId, localPath: '' });
    if (refuseStore) await control('fail', { method: 'PUT', path: `/folders/${folder.id}/locals`, status: 500, body: { error: 'disk full' } });
    // The bindings are handed over once the defaults are settled.
    s.bindings.clear();
    await s.session.loadPairings();
    await until(() => s.bindings.has(s.peer));
    expect(s.toasts.filter((t) => t.startsWith('[debug]'))).toEqual(expected(s.peer));
    // The folder keeps no path and is not bound.
    expect(s.session.getState().devices[0].folders[0].myLocal?.localPath).toBe('');
    expect(s.bindings.get(s.peer)).toEqual([]);
    s.session.dispose();
  });
});

describe('account', () => {
  it('follows a guest sign-in and a sign-out on 401, telling subscribers each time', async () => {
    const s = await makeSession({ signedIn: false });
    s.session.start();
    expect(s.session.getState()).toMatchObject({ account: null, deviceName: 'My Computer' });
    const seen: Array<string | null> = [];
    s.session.subscribe(() => seen.push(s.session.getState().account?.email ?? null));
    await s.session.guestSignIn();
    const email = s.session.getState().account?.email;
    expect(email).toMatch(/^guest-.+@guest\.local$/);
    expect(JSON.parse(s.storage.getItem('nuvok.account')!)).toEqual(s.session.getState().account);
    expect(s.toasts).toEqual(['Loading...', 'toastLoginSuccess']);
    expect(seen).toContain(email);
    await s.settled();
    await control('fail', { path: '/pairings*', status: 401, body: { error: 'expired' } });
    await s.session.loadPairings();
    await until(() => s.session.getState().account === null);
    expect(seen[seen.length - 1]).toBeNull();
    expect(s.storage.getItem('nuvok.account')).toBeNull();
    expect(s.session.getState().signedIn).toBe(false);
    s.session.dispose();
  });
});

/** A paired session with one folder agreed and bound, and one more the peer proposed and this device has not answered. */
async function sessionWithFolders() {
  const s = await pairedSession();
  await s.api.proposeFolder(s.pairingId, { proposerDevice: s.peer, label: 'Photos', localPath: '/peer/photos' });
  const agreed = (await s.api.getPairings(s.me.deviceId)).pairings![0].folders![0];
  await s.api.acceptFolder(agreed.id, { deviceId: s.me.deviceId, localPath: '' });
  await s.api.proposeFolder(s.pairingId, { proposerDevice: s.peer, label: 'Music', localPath: '/peer/music' });
  await s.session.loadPairings();
  await until(() => (s.bindings.get(s.peer)?.length ?? 0) === 1);
  expect(s.session.getState().devices[0].folders.map((f) => [f.label, f.status])).toEqual([['Photos', 'accepted'], ['Music', 'pending']]);
  return s;
}

type WithFolders = Awaited<ReturnType<typeof sessionWithFolders>>;

describe('the end of a pairing', () => {
  it.each<[string, (s: WithFolders) => Promise<unknown>]>([
    ['this device removes the peer from its card', (s) => s.session.removeDevice(s.peer)],
    ['the peer unpairs and its revoke arrives', async (s) => {
      await s.api.unpair(s.pairingId, s.peer);
      s.handlers().onRevoke!({ pairingId: s.pairingId, deviceId: s.peer });
    }],
    ['the peer unpairs and a later reply lists the pairing as unpaired', async (s) => {
      await s.api.unpair(s.pairingId, s.peer);
      await s.session.loadPairings();
    }],
    ['the peer is deleted and a later reply no longer lists it', async (s) => {
      await s.api.deleteDevice(s.peer);
      await s.session.loadPairings();
    }],
  ])('%s: its folders stop syncing here, its link closes, its proposals go, and the page is told once', async (_name, end) => {
    const s = await sessionWithFolders();
    await end(s);
    await until(() => s.calls.includes(`pairingEnded ${s.peer}`));
    expect(s.bindings.get(s.peer)).toEqual([]);
    expect(s.calls).toContain(`engine.disconnect ${s.peer}`);
    // The card, where the server still lists it, is unpaired and offers no folder to sync or answer.
    const card = () => s.session.getState().devices.find((d) => d.id === s.peer);
    expect(card() === undefined || (card()!.status === 'unpaired' && card()!.folders.length === 0)).toBe(true);
    // Reloads after the end bind nothing again and end nothing twice.
    await s.session.loadPairings();
    s.handlers().onConnect!();
    await flush();
    await s.session.loadPairings();
    expect(s.bindings.get(s.peer)).toEqual([]);
    expect(s.calls.filter((c) => c === `pairingEnded ${s.peer}`)).toHaveLength(1);
    s.session.dispose();
  });

  it('binds nothing for a pairing that ended while its default folder path was being stored', async () => {
    const s = await pairedSession();
    await s.api.proposeFolder(s.pairingId, { proposerDevice: s.peer, label: 'Photos', localPath: '/peer/photos' });
    const folder = (await s.api.getPairings(s.me.deviceId)).pairings![0].folders![0];
    await s.api.acceptFolder(folder.id, { deviceId: s.me.deviceId, localPath: '' });
    // The default path's store answers only after the revoke.
    await control('delay', { method: 'PUT', path: `/folders/${folder.id}/locals`, ms: 300 });
    s.bindings.clear();
    void s.session.loadPairings();
    await until(() => s.calls.filter((c) => c === 'api.updateFolderLocal').length === 1);
    await s.api.unpair(s.pairingId, s.peer);
    s.handlers().onRevoke!({ pairingId: s.pairingId, deviceId: s.peer });
    await new Promise((r) => setTimeout(r, 500));
    expect(s.bindings.get(s.peer) ?? []).toEqual([]);
    s.session.dispose();
  });

  it('takes a reply without its pairings list as no news, and a revoke that names another pairing as nothing', async () => {
    const s = await sessionWithFolders();
    await control('fail', { path: '/pairings*', status: 200, body: {}, times: 1 });
    await s.session.loadPairings();
    s.handlers().onRevoke!({ pairingId: 999, deviceId: s.peer });
    await flush();
    await s.session.loadPairings();
    expect(s.session.getState().devices.map((d) => [d.id, d.status, d.folders.length])).toEqual([[s.peer, 'accepted', 2]]);
    expect(s.bindings.get(s.peer)).toHaveLength(1);
    expect(s.calls.filter((c) => c.startsWith('pairingEnded'))).toEqual([]);
    s.session.dispose();
  });
});

describe('signing out and a refused token', () => {
  it.each<[string, Record<string, unknown> | null | 'hangs']>([
    ['the server', null],
    ['a server without the route (404)', { path: '/auth/logout', status: 404 }],
    ['a failing server', { path: '/auth/logout', status: 500 }],
    ['a server that does not answer', 'hangs'],
  ])('sign-out asks the server to end the token and signs out here at once, whatever %s does', async (_name, fault) => {
    const s = await sessionWithFolders();
    if (fault === 'hangs') await control('delay', { path: '/auth/logout', ms: 60_000 });
    else if (fault) await control('fail', fault);
    const token = s.storage.getItem('nuvok.token')!;
    s.session.signOut();
    expect(s.calls).toContain('api.logout');
    expect(s.session.getState()).toMatchObject({ signedIn: false, sessionExpired: false, account: null, devices: [] });
    expect(s.storage.getItem('nuvok.token')).toBeNull();
    expect(s.calls).toContain('signaling.close');
    // Signing out ends no pairing: the engine keeps its bindings.
    expect(s.bindings.get(s.peer)).toHaveLength(1);
    expect(s.calls.filter((c) => c.startsWith('pairingEnded') || c.startsWith('engine.disconnect'))).toEqual([]);
    if (fault === null) {
      // The server has ended the token: a copy of it opens nothing.
      const copy = createServerApi(createApiRequest({ storage: memoryStorage({ 'nuvok.serverUrl': server.url, 'nuvok.token': token }), logError: () => {} }));
      const refused = () => copy.getDevices().then(() => false, (error: { status?: number }) => error.status === 401);
      let ended = await refused();
      for (let tries = 0; tries < 40 && !ended; tries++) ended = await new Promise((r) => setTimeout(r, 25)).then(refused);
      expect(ended).toBe(true);
    }
    s.session.dispose();
  });

  it('a 401 from any request asks for a new sign-in, keeping the device, its pairings and folders; the same device goes on after it', async () => {
    const s = await sessionWithFolders();
    const devicesBefore = s.session.getState().devices;
    const mark = s.calls.length;
    await control('fail', { method: 'PUT', path: '/folders*', status: 401, body: { error: 'Unauthorized' }, times: 1 });
    const photos = devicesBefore[0].folders[0];
    await s.session.saveFolderSettings(s.peer, photos.id, { ...photos.myLocal!, mode: 'send_only' });
    expect(s.session.getState()).toMatchObject({ signedIn: false, sessionExpired: true, account: null });
    expect(s.session.getState().devices).toBe(devicesBefore);
    expect(s.storage.getItem('nuvok.token')).toBeNull();
    expect(s.toasts).toContain('toastSessionExpired');
    expect(s.calls).not.toContain('api.logout');
    expect(s.bindings.get(s.peer)).toHaveLength(1);
    expect(s.calls.slice(mark).filter((c) => c.startsWith('pairingEnded') || c.startsWith('engine.disconnect') || c.startsWith('engine.unbind'))).toEqual([]);

    // Signed in again to the same account: the same device, the same pairing, its folder still bound.
    const connectsBefore = s.calls.filter((c) => c === 'signaling.connect').length;
    s.session.signedIn(await s.api.login(s.account.email, s.account.password));
    await until(() => s.calls.filter((c) => c === 'signaling.connect').length > connectsBefore);
    expect(s.session.getState()).toMatchObject({ signedIn: true, sessionExpired: false, deviceId: s.me.deviceId });
    expect(s.session.getState().devices.map((d) => [d.id, d.status])).toEqual([[s.peer, 'accepted']]);
    expect(s.bindings.get(s.peer)).toHaveLength(1);
    expect(s.calls.filter((c) => c.startsWith('pairingEnded'))).toEqual([]);
    s.session.dispose();
  });

  it('a refresh whose reload is refused tells only that the sign-in ended, not that a sync started', async () => {
    const s = await pairedSession();
    await control('fail', { path: '/pairings*', status: 401, body: { error: 'Unauthorized' } });
    await s.session.refreshAll();
    expect(s.toasts.filter((t) => t.startsWith('toastForceSync') || t === 'toastSessionExpired')).toEqual(['toastSessionExpired']);
    s.session.dispose();
  });

  it('a refusal of a token other than the one held changes nothing', async () => {
    const s = await pairedSession();
    s.session.tokenRefused('a token from before the last sign-in');
    expect(s.session.getState().signedIn).toBe(true);
    expect(s.storage.getItem('nuvok.token')).not.toBeNull();
    s.session.dispose();
  });
});

describe('rename', () => {
  it('sends one trimmed rename 500 ms after the last keystroke and nothing for a blank name', async () => {
    const s = await makeSession({ signedIn: false });
    for (const text of ['  Lap', '  Laptop  ']) {
      s.session.rename(text);
      await s.clock.advance(300);
    }
    expect(s.calls.filter((c) => c.startsWith('rename'))).toEqual([]);
    await s.clock.advance(200);
    expect(s.calls.filter((c) => c.startsWith('rename'))).toEqual(['rename Laptop']);
    expect(s.storage.getItem('nuvok.deviceName')).toBe('  Laptop  ');
    s.session.rename('   ');
    await s.clock.advance(600);
    expect(s.calls.filter((c) => c.startsWith('rename'))).toHaveLength(1);
  });
});
