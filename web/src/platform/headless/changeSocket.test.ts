import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ChangeSocket, type ChangeSocketLike } from './changeSocket';

class FakeSocket implements ChangeSocketLike {
  readyState = 0;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(readonly url: string) {}
  close() {
    this.readyState = 3;
    this.onclose?.();
  }
}

let token: string | null;
let sockets: FakeSocket[];
let cs: ChangeSocket;

beforeEach(() => {
  vi.useFakeTimers();
  token = 'a b/c';
  sockets = [];
  cs = new ChangeSocket({
    open: (url) => {
      const s = new FakeSocket(url);
      sockets.push(s);
      return s;
    },
    location: { protocol: 'https:', host: 'nas.local:8443' },
    getToken: () => token,
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  });
});
afterEach(() => vi.useRealTimers());

describe('change socket', () => {
  it('connects once with the encoded token over wss, and not at all without a token', () => {
    cs.ensure();
    cs.ensure();
    expect(sockets.map((s) => s.url)).toEqual(['wss://nas.local:8443/api/local/ws?token=a%20b%2Fc']);
    cs.shutdown();
    token = null;
    cs.ensure();
    expect(sockets).toHaveLength(1);
  });

  it('passes change messages to listeners and ignores anything else', () => {
    const listener = vi.fn();
    const dispose = cs.subscribe(listener);
    cs.ensure();
    const s = sockets[0];
    for (const data of ['not json', '{"type":"other","folderPath":"/f"}', '{"type":"change"}', 'null']) s.onmessage!({ data });
    s.onmessage!({ data: '{"type":"change","folderPath":"/f","eventType":"modify","filename":"a.txt"}' });
    expect(listener.mock.calls).toEqual([[{ folderPath: '/f', eventType: 'modify', filename: 'a.txt' }]]);
    dispose();
    s.onmessage!({ data: '{"type":"change","folderPath":"/f"}' });
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('reconnects 3 s after the host goes away, and an error closes first', () => {
    cs.ensure();
    sockets[0].readyState = 1;
    sockets[0].onerror!();
    vi.advanceTimersByTime(2999);
    expect(sockets).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(sockets).toHaveLength(2);
    sockets[1].close();
    token = null;
    vi.advanceTimersByTime(3000);
    expect(sockets).toHaveLength(2);
  });

  it('stays closed after shutdown and reopens on reconnect', () => {
    cs.ensure();
    cs.shutdown();
    vi.advanceTimersByTime(10000);
    expect(sockets).toHaveLength(1);
    expect(sockets[0].readyState).toBe(3);
    cs.reconnect();
    expect(sockets).toHaveLength(2);
  });
});
