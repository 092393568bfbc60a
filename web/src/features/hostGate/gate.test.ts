import { describe, expect, it } from 'vitest';
import { detectIn, isHeadlessIn, storedHostInfo } from '../../platform/headless/detect';
import { hostAddressLine, loadGateState, submitLogin, submitSetup, validateSetup } from './gateFlow';
import { memoryStorage } from '../../shared/lib/storage';
import { fakeHost } from '../../platform/headless/testHost';

const doc = (marked: boolean) => ({ querySelector: (sel: string) => (marked && sel === 'meta[name="nuvok-daemon"]' ? ({} as Element) : null) });

describe('headless host detection', () => {
  it('takes the marker or the tab flag', () => {
    expect(isHeadlessIn({ document: doc(true), session: memoryStorage() })).toBe(true);
    expect(isHeadlessIn({ document: doc(false), session: memoryStorage({ 'nuvok.daemon.detected': '1' }) })).toBe(true);
    expect(isHeadlessIn({ document: doc(false), session: memoryStorage({ 'nuvok.daemon.detected': '0' }) })).toBe(false);
  });

  it.each([
    ['a host record', 200, '{"deviceId":"D","version":"2.1.0","publicKey":"ab"}', true, '1'],
    ['a record without version', 200, '{"deviceId":"D"}', false, '0'],
    ['a failing status', 404, '{"deviceId":"D","version":"1"}', false, '0'],
    ['unreadable JSON', 200, '<html>', false, '0'],
  ])('probes once per tab: %s', async (_name, status, body, expected, flag) => {
    const session = memoryStorage();
    let probes = 0;
    const env = { document: doc(false), session, isDesktop: false, fetchInfo: async () => (probes++, new Response(body, { status })) };
    expect(await detectIn(env)).toBe(expected);
    expect(session.getItem('nuvok.daemon.detected')).toBe(flag);
    expect(await detectIn(env)).toBe(expected);
    expect(probes).toBe(1);
    expect(storedHostInfo(session)?.version ?? null).toBe(expected ? '2.1.0' : null);
  });

  it('never probes on the desktop or without a document', async () => {
    const fetchInfo = async () => new Response('{"deviceId":"D","version":"1"}');
    expect(await detectIn({ document: doc(false), isDesktop: true, fetchInfo })).toBe(false);
    expect(await detectIn({ isDesktop: false, fetchInfo })).toBe(false);
  });
});

describe('gate forms', () => {
  it.each([
    ['1234567', '1234567', 'daemonSetupErrShort'],
    ['12345678', '12345679', 'daemonSetupErrMismatch'],
    ['1234567', '7654321', 'daemonSetupErrShort'],
    ['12345678', '12345678', null],
  ])('validates %s / %s', (password, confirm, expected) => {
    expect(validateSetup(password, confirm)).toBe(expected);
  });

  it('sends nothing for an invalid setup and the trimmed name otherwise', async () => {
    const host = fakeHost({ 'POST /api/local/setup': () => ({ body: { token: 'new-tok' } }) });
    expect(await submitSetup(host.api, 'short', 'short', 'x')).toEqual({ errorKey: 'daemonSetupErrShort' });
    expect(host.sent).toHaveLength(0);
    expect(await submitSetup(host.api, 'longenough', 'longenough', '  NAS  ')).toEqual({ token: 'new-tok' });
    expect(await submitSetup(host.api, 'longenough', 'longenough', '   ')).toEqual({ token: 'new-tok' });
    expect(host.sent.map((s) => s.body)).toEqual([
      { password: 'longenough', authMode: 'standalone', displayName: 'NAS' },
      { password: 'longenough', authMode: 'standalone' },
    ]);
    expect(host.sent[0].headers).toEqual({ 'Content-Type': 'application/json' });
  });

  it.each([
    [{ status: 409, body: { error: 'already initialised' } }, { errorText: 'already initialised' }],
    [{ status: 500, raw: 'oops' }, { errorText: 'HTTP 500' }],
    [{ status: 200, body: {} }, { errorText: 'HTTP 200' }],
  ])('shows a setup failure: %j', async (reply, expected) => {
    const host = fakeHost({ 'POST /api/local/setup': () => reply });
    expect(await submitSetup(host.api, 'longenough', 'longenough', '')).toEqual(expected);
  });

  it.each([
    [{ status: 401, body: {} }, { errorKey: 'daemonLoginErrInvalid' }],
    [{ status: 401, body: { error: 'locked for 5 minutes' } }, { errorText: 'locked for 5 minutes' }],
    [{ status: 503 }, { errorText: 'HTTP 503' }],
    [{ status: 200, body: { token: 'tok' } }, { token: 'tok' }],
  ])('signs in: %j', async (reply, expected) => {
    const host = fakeHost({ 'POST /api/local/auth/login': () => reply });
    expect(await submitLogin(host.api, 'pw')).toEqual(expected);
    expect(host.sent[0].body).toEqual({ password: 'pw' });
  });

  it('reports a network failure with its message', async () => {
    const host = fakeHost();
    host.fetch.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    expect(await submitLogin(host.api, 'pw')).toEqual({ errorText: 'Failed to fetch' });
  });

  it('shows the page host for a host bound to every interface', () => {
    const info = { deviceId: 'D', version: '2.0.1', port: 8384 };
    expect(hostAddressLine({ ...info, bindAddress: '0.0.0.0' }, 'nas.lan')).toBe('nas.lan:8384 · v2.0.1');
    expect(hostAddressLine({ ...info, bindAddress: '192.168.1.9' }, 'nas.lan')).toBe('192.168.1.9:8384 · v2.0.1');
  });

  it('chooses setup, sign-in or the unreachable card from the info request', async () => {
    const setup = fakeHost({ 'GET /api/local/info': () => ({ body: { deviceId: 'D', version: '1', initialized: false } }) });
    expect((await loadGateState(setup.api)).phase).toBe('setup');
    const login = fakeHost({ 'GET /api/local/info': () => ({ body: { deviceId: 'D', version: '1', initialized: true } }) });
    expect((await loadGateState(login.api)).phase).toBe('login');
    const down = fakeHost({ 'GET /api/local/info': () => ({ status: 502 }) });
    expect(await loadGateState(down.api)).toEqual({ phase: 'unreachable', error: 'HTTP 502' });
  });
});
