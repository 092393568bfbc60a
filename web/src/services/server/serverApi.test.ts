import { describe, expect, it, vi } from 'vitest';
import { ApiError } from './apiError';
import { createApiRequest } from './apiClient';
import { createServerApi } from './serverApi';
import { memoryStorage } from '../../shared/lib/storage';
import { checkServerHealth, fetchAboutRevision, fetchReleaseCheck, probeServer } from './publicRequests';
import { latestReplyOnly } from './latestReply';

interface Sent {
  url: string;
  method: string;
  headers: Record<string, string>;
  body?: string;
}

function fakeServer(reply: (sent: Sent) => Response | Promise<Response> = () => new Response('{}')) {
  const sent: Sent[] = [];
  const fetchFn = vi.fn(async (url: string | URL | Request, init?: RequestInit) => {
    const s: Sent = {
      url: String(url),
      method: init?.method ?? 'GET',
      headers: { ...(init?.headers as Record<string, string>) },
      body: init?.body as string | undefined,
    };
    sent.push(s);
    return reply(s);
  });
  return { sent, fetch: fetchFn as unknown as typeof fetch };
}

function client(storage: Record<string, string>, reply?: (s: Sent) => Response | Promise<Response>) {
  const server = fakeServer(reply);
  const logError = vi.fn();
  const request = createApiRequest({ storage: memoryStorage({ 'nuvok.serverUrl': 'https://coord.test', ...storage }), fetch: server.fetch, logError });
  return { api: createServerApi(request), request, sent: server.sent, logError };
}

describe('apiRequest failures', () => {
  const cases: Array<{ name: string; lang?: string; reply: () => Response | Promise<Response>; status: number; text: string }> = [
    { name: 'server error text', reply: () => new Response('{"error":"Email already registered"}', { status: 409 }), status: 409, text: 'Email already registered' },
    { name: 'server error text in Arabic mode', lang: 'ar', reply: () => new Response('{"error":"Nope"}', { status: 403 }), status: 403, text: 'Nope' },
    { name: 'HTML body', reply: () => new Response('<html>bad gateway</html>', { status: 502 }), status: 502, text: 'Error (502)' },
    { name: 'HTML body, Arabic', lang: 'ar', reply: () => new Response('<html/>', { status: 502 }), status: 502, text: 'خطأ (502)' },
    { name: 'empty error text', reply: () => new Response('{"error":""}', { status: 500 }), status: 500, text: 'Error (500)' },
    { name: 'error that is not text', reply: () => new Response('{"error":{"code":1}}', { status: 400 }), status: 400, text: 'Error (400)' },
    { name: 'unreachable', reply: () => Promise.reject(new TypeError('Failed to fetch')), status: 0, text: 'Could not reach server. (Failed to fetch)' },
    { name: 'unreachable, Arabic', lang: 'ar', reply: () => Promise.reject(new TypeError('Failed to fetch')), status: 0, text: 'تعذّر الوصول للسيرفر. (Failed to fetch)' },
    { name: 'unreachable, not an Error', reply: () => Promise.reject('socket hang up'), status: 0, text: 'Could not reach server. (socket hang up)' },
  ];
  it.each(cases)('$name', async ({ lang, reply, status, text }) => {
    const { api, logError } = client(lang ? { 'nuvok.lang': lang } : {}, reply);
    const error = await api.getDevices().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status, message: text });
    expect(logError).toHaveBeenCalledTimes(status === 0 ? 1 : 0);
  });

  it('completes with an empty object for an empty or non-JSON success body', async () => {
    expect(await client({}, () => new Response('', { status: 200 })).request('/x')).toEqual({});
    expect(await client({}, () => new Response('ok', { status: 200 })).request('/x')).toEqual({});
  });
});

describe('a server that takes the request and never answers', () => {
  // Headers that never come, and headers whose body never ends: both are no answer.
  const silent = (_url: unknown, init?: RequestInit) => new Promise<Response>((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(new Error('aborted'))));
  const endlessBody = async () => new Response(new ReadableStream({ start: (c) => c.enqueue(new TextEncoder().encode('{"pair')) }));
  const deaf = () => new Promise<Response>(() => {});

  it.each([
    ['a request, silent', silent, (a: ReturnType<typeof createServerApi>) => a.getDevices(), 15_000, 'en', 'Could not reach server. (no answer within 15 s)'],
    ['a request whose body never ends', endlessBody, (a: ReturnType<typeof createServerApi>) => a.getPairings('A'), 15_000, 'en', 'Could not reach server. (no answer within 15 s)'],
    ['a request to a server deaf to the abort, in Arabic', deaf, (a: ReturnType<typeof createServerApi>) => a.logout('t'), 15_000, 'ar', 'تعذّر الوصول للسيرفر. (لا ردّ خلال 15 ث)'],
    ['the ICE list, sooner', silent, (a: ReturnType<typeof createServerApi>) => a.getIceConfig(), 5_000, 'en', 'Could not reach server. (no answer within 5 s)'],
  ])('%s fails as not reached once its time limit has passed', async (_name, fetchFn, call, limit, lang, text) => {
    vi.useFakeTimers();
    try {
      const logError = vi.fn();
      const api = createServerApi(
        createApiRequest({ storage: memoryStorage({ 'nuvok.serverUrl': 'https://coord.test', 'nuvok.token': 't', 'nuvok.lang': lang }), fetch: fetchFn as unknown as typeof fetch, logError }),
      );
      let outcome: unknown = 'pending';
      void call(api).then(() => (outcome = 'answered'), (error: unknown) => (outcome = error));
      await vi.advanceTimersByTimeAsync(limit - 1);
      expect(outcome).toBe('pending');
      await vi.advanceTimersByTimeAsync(1);
      expect(outcome).toBeInstanceOf(ApiError);
      expect(outcome).toMatchObject({ code: 'unreachable', status: 0, message: text });
      expect(logError).toHaveBeenCalledTimes(1);
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it('leaves no timer behind once the server has answered', async () => {
    vi.useFakeTimers();
    try {
      const { api } = client({});
      await api.getDevices();
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('a token the server refuses', () => {
  it.each([
    ['an authorised call with the stored token', { 'nuvok.token': 'old' }, (a: ReturnType<typeof createServerApi>) => a.getPairings('A'), ['old']],
    ['a sign-out with the token it ends', {}, (a: ReturnType<typeof createServerApi>) => a.logout('ending'), ['ending']],
    ['a sign-in refused', { 'nuvok.token': 'old' }, (a: ReturnType<typeof createServerApi>) => a.login('a@b.c', 'wrong'), []],
    ['an authorised call without a token', {}, (a: ReturnType<typeof createServerApi>) => a.getDevices(), []],
  ])('%s', async (_name, storage, call, told) => {
    const refused: string[] = [];
    const server = fakeServer(() => new Response('{"error":"Unauthorized"}', { status: 401 }));
    const api = createServerApi(
      createApiRequest({ storage: memoryStorage({ 'nuvok.serverUrl': 'https://coord.test', ...storage }), fetch: server.fetch, onUnauthorised: (t) => refused.push(t) }),
    );
    await expect(call(api)).rejects.toMatchObject({ status: 401, message: 'Unauthorized' });
    expect(refused).toEqual(told);
  });

  it('sends the token a sign-out names, not the stored one', async () => {
    const { api, sent } = client({ 'nuvok.token': 'newer' });
    await api.logout('ending');
    expect(sent[0].headers.Authorization).toBe('Bearer ending');
  });
});

describe('apiRequest headers and address', () => {
  it('sends the bearer token only on authorised calls that have one, and JSON content type always', async () => {
    const withToken = client({ 'nuvok.token': 'tok-123' });
    await withToken.api.login('a@b.c', 'pw');
    await withToken.api.getDevices();
    expect(withToken.sent[0].headers).toEqual({ 'Content-Type': 'application/json' });
    expect(withToken.sent[1].headers).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer tok-123' });

    const noToken = client({});
    await noToken.api.getDevices();
    expect(noToken.sent[0].headers).toEqual({ 'Content-Type': 'application/json' });
  });

  it('removes one trailing slash of the stored URL and falls back to the built-in URL', async () => {
    const slash = client({ 'nuvok.serverUrl': 'http://127.0.0.1:8787/' });
    await slash.api.getDevices();
    expect(slash.sent[0].url).toBe('http://127.0.0.1:8787/devices');
    const empty = client({ 'nuvok.serverUrl': '' });
    await empty.api.getDevices();
    expect(empty.sent[0].url).toMatch(/^https?:\/\/[^/]+(:\d+)?\/devices$/);
  });
});

describe('serverApi calls', () => {
  const id = 'AB/C?D#E';
  const table: Array<[string, (api: ReturnType<typeof createServerApi>) => Promise<unknown>, string, string, unknown]> = [
    ['register without name', (a) => a.register('e@x', 'pw', ''), 'POST', '/auth/register', { email: 'e@x', password: 'pw' }],
    ['register with name', (a) => a.register('e@x', 'pw', 'Ann'), 'POST', '/auth/register', { email: 'e@x', password: 'pw', displayName: 'Ann' }],
    ['guest', (a) => a.guestLogin(), 'POST', '/auth/guest', {}],
    ['logout', (a) => a.logout('t'), 'POST', '/auth/logout', {}],
    ['devices', (a) => a.getDevices(), 'GET', '/devices', undefined],
    ['delete device', (a) => a.deleteDevice(id), 'DELETE', '/devices/AB%2FC%3FD%23E', undefined],
    ['pairings without id', (a) => a.getPairings(), 'GET', '/pairings', undefined],
    ['pairings', (a) => a.getPairings('K5FQ'), 'GET', '/pairings?deviceId=K5FQ', undefined],
    ['request pairing', (a) => a.requestPairing('A', 'B'), 'POST', '/pairings/request', { fromDeviceId: 'A', toDeviceId: 'B' }],
    ['accept pairing', (a) => a.acceptPairing('7/../x'), 'POST', '/pairings/7%2F..%2Fx/accept', {}],
    ['decline pairing', (a) => a.declinePairing(7), 'POST', '/pairings/7/decline', {}],
    ['unpair', (a) => a.unpair(7, 'A'), 'POST', '/pairings/7/unpair', { deviceId: 'A' }],
    ['propose folder', (a) => a.proposeFolder(7, { proposerDevice: 'A', label: 'L', localPath: '/p' }), 'POST', '/pairings/7/folders', { proposerDevice: 'A', label: 'L', localPath: '/p' }],
    ['accept folder', (a) => a.acceptFolder(3, { deviceId: 'A', localPath: '/p' }), 'POST', '/folders/3/accept', { deviceId: 'A', localPath: '/p' }],
    ['decline folder', (a) => a.declineFolder(3, 'A'), 'POST', '/folders/3/decline', { deviceId: 'A' }],
    ['folder locals', (a) => a.updateFolderLocal(3, { deviceId: 'A', localPath: '/p', mode: 'send_only', autoDeleteSeconds: null, trashRetentionDays: 30 }), 'PUT', '/folders/3/locals',
      { deviceId: 'A', localPath: '/p', mode: 'send_only', autoDeleteSeconds: null, trashRetentionDays: 30 }],
    ['remove folder', (a) => a.removeFolder(3, 'A'), 'DELETE', '/folders/3', { deviceId: 'A' }],
    ['ice', (a) => a.getIceConfig(), 'GET', '/ice/config', undefined],
    ['start session', (a) => a.startRemoteSession('C', 'H'), 'POST', '/remote-sessions', { controllerDeviceId: 'C', hostDeviceId: 'H' }],
    ['end session', (a) => a.endRemoteSession('s 1', { status: 'ended' }), 'PATCH', '/remote-sessions/s%201', { status: 'ended' }],
    ['trusts', (a) => a.getRemoteTrust(id), 'GET', '/remote-trust/AB%2FC%3FD%23E', undefined],
    ['set trust', (a) => a.setRemoteTrust({ hostDeviceId: 'H', controllerDeviceId: 'C', allowUnattended: true, viewOnly: false, autoEntireScreen: true }), 'PUT', '/remote-trust',
      { hostDeviceId: 'H', controllerDeviceId: 'C', allowUnattended: true, viewOnly: false, autoEntireScreen: true }],
    ['check trust', (a) => a.checkRemoteTrust(id, 'C/1'), 'GET', '/remote-trust/AB%2FC%3FD%23E/C%2F1', undefined],
  ];
  it.each(table)('%s', async (_name, run, method, path, body) => {
    const { api, sent } = client({ 'nuvok.token': 't' });
    await run(api);
    expect(sent).toHaveLength(1);
    expect(sent[0].method).toBe(method);
    expect(sent[0].url).toBe(`https://coord.test${path}`);
    expect(sent[0].body === undefined ? undefined : JSON.parse(sent[0].body)).toEqual(body);
    const authorised = !path.startsWith('/auth/') || path === '/auth/logout';
    expect('Authorization' in sent[0].headers).toBe(authorised);
  });
});

describe('public requests', () => {
  const storage = memoryStorage({ 'nuvok.serverUrl': 'https://coord.test/' });

  it('counts the server reachable only when ok and db are true', async () => {
    const reply = (body: string, status = 200) => fakeServer(() => new Response(body, { status })).fetch;
    expect(await checkServerHealth({ storage, fetch: reply('{"ok":true,"db":true}') })).toBe(true);
    expect(await checkServerHealth({ storage, fetch: reply('{"ok":true,"db":false}') })).toBe(false);
    expect(await checkServerHealth({ storage, fetch: reply('{"ok":true,"db":true}', 503) })).toBe(false);
    expect(await checkServerHealth({ storage, fetch: reply('nope') })).toBe(false);
    const offline = fakeServer();
    expect(await checkServerHealth({ storage, fetch: offline.fetch, isOnline: () => false })).toBe(false);
    expect(offline.sent).toHaveLength(0);
  });

  it('abandons the health check after 5 s', async () => {
    vi.useFakeTimers();
    try {
      const hanging = vi.fn((_url: unknown, init?: RequestInit) =>
        new Promise<Response>((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(new Error('aborted')))));
      const result = checkServerHealth({ storage, fetch: hanging as unknown as typeof fetch });
      await vi.advanceTimersByTimeAsync(4999);
      expect(hanging.mock.calls[0][0]).toBe('https://coord.test/health');
      await vi.advanceTimersByTimeAsync(1);
      expect(await result).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('tells a coordination server from an address that cannot be reached or is something else', async () => {
    const reply = (body: string, status = 200) => fakeServer(() => new Response(body, { status })).fetch;
    const refused = vi.fn(async () => {
      throw new TypeError('Failed to fetch');
    }) as unknown as typeof fetch;
    const cases: [string, typeof fetch, unknown][] = [
      ['a coordination server', reply('{"ok":true,"db":true}'), { kind: 'ok' }],
      ['nothing listening', refused, { kind: 'unreachable', error: 'Failed to fetch' }],
      ['a web page', reply('<html>router login</html>'), { kind: 'not-coordination' }],
      ['another JSON service', reply('{"status":"up"}'), { kind: 'not-coordination' }],
      ['a missing page', reply('{"ok":true}', 404), { kind: 'not-coordination' }],
      ['a web server without CORS', vi.fn(async (_url: unknown, init?: RequestInit) => {
        if (init?.mode !== 'no-cors') throw new TypeError('Failed to fetch');
        return new Response(null, { status: 200 });
      }) as unknown as typeof fetch, { kind: 'not-coordination' }],
    ];
    for (const [what, fetchFn, expected] of cases) expect(await probeServer({ storage, fetch: fetchFn }), what).toEqual(expected);
  });

  it.each([
    ['en', 'no answer within 5 s'],
    ['ar', 'لا ردّ خلال 5 ث'],
  ])('counts an address that does not answer within 5 s as unreachable, saying so in %s', async (lang, why) => {
    vi.useFakeTimers();
    try {
      const hanging = vi.fn((_url: unknown, init?: RequestInit) =>
        new Promise<Response>((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(new Error('aborted')))));
      const inLang = memoryStorage({ 'nuvok.serverUrl': 'https://coord.test/', 'nuvok.lang': lang });
      const result = probeServer({ storage: inLang, fetch: hanging as unknown as typeof fetch });
      await vi.advanceTimersByTimeAsync(5000);
      expect(await result).toEqual({ kind: 'unreachable', error: why });
    } finally {
      vi.useRealTimers();
    }
  });

  it('gives up the about and release requests of a server that takes them and never answers, after 15 s', async () => {
    vi.useFakeTimers();
    try {
      const silent = ((_url: unknown, init?: RequestInit) =>
        new Promise<Response>((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(new Error('aborted'))))) as unknown as typeof fetch;
      for (const request of [() => fetchAboutRevision({ storage, fetch: silent }), () => fetchReleaseCheck('linux', '1.0.0', { storage, fetch: silent })]) {
        let outcome: unknown = 'pending';
        void request().then(() => (outcome = 'answered'), (error: Error) => (outcome = error.message));
        await vi.advanceTimersByTimeAsync(14_999);
        expect(outcome).toBe('pending');
        await vi.advanceTimersByTimeAsync(1);
        expect(outcome).toBe('no answer within 15 s');
      }
    } finally {
      vi.useRealTimers();
    }
  });

  it('asks for a release with the platform, stable channel and running version', async () => {
    const server = fakeServer(() => new Response('{"updateAvailable":false}'));
    await fetchReleaseCheck('linux-server', '1.0.3 beta', { storage, fetch: server.fetch });
    expect(server.sent[0].url).toBe('https://coord.test/releases/check?platform=linux-server&channel=stable&current=1.0.3%20beta');
    expect(server.sent[0].headers).toEqual({ Accept: 'application/json' });
  });
});

describe('latestReplyOnly', () => {
  it('applies only the newest call when replies arrive out of order', async () => {
    const resolvers: Array<(v: string) => void> = [];
    const applied: string[] = [];
    const load = latestReplyOnly(() => new Promise<string>((r) => resolvers.push(r)), (v) => applied.push(v));
    const first = load();
    const second = load();
    resolvers[1]('new');
    resolvers[0]('old');
    await Promise.all([first, second]);
    expect(applied).toEqual(['new']);
  });
});
