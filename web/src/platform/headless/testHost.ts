// Test support: an in-memory headless host answering the local API.
import { vi } from 'vitest';
import { memoryStorage } from '../../shared/lib/storage';
import { HostApi } from './hostApi';

export interface Sent {
  url: string;
  method: string;
  headers: Record<string, string>;
  body?: unknown;
}

type Reply = { status?: number; body?: unknown; raw?: string };

export function fakeHost(routes: Record<string, (sent: Sent) => Reply> = {}, initial: Record<string, string> = {}) {
  const sent: Sent[] = [];
  const fetchFn = vi.fn(async (input: string | URL | Request, init?: RequestInit) => {
    const s: Sent = {
      url: String(input),
      method: init?.method ?? 'GET',
      headers: { ...(init?.headers as Record<string, string>) },
      body: typeof init?.body === 'string' ? JSON.parse(init.body) : undefined,
    };
    sent.push(s);
    const route = routes[`${s.method} ${s.url.split('?')[0]}`];
    const reply = route ? route(s) : { body: {} };
    const text = reply.raw ?? JSON.stringify(reply.body ?? {});
    return new Response(text, { status: reply.status ?? 200 });
  });
  const storage = memoryStorage(initial);
  const api = new HostApi({ fetch: fetchFn as unknown as typeof fetch, storage });
  return { api, sent, storage, fetch: fetchFn };
}
