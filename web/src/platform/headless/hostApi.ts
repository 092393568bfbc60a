// The headless host's local API on the page's own origin: the host token,
// authorised requests, and the end of the host session on 401/403.
import type { KeyValueStorage } from '../../shared/lib/storage';
import type { FileState } from '../hostBridge';

export const HOST_TOKEN_KEY = 'nuvok.daemon.token';
export const INFO_PATH = '/api/local/info';
const API = '/api/local/';

/** The host's info record, the fields the page reads. */
export interface HostInfo {
  deviceId: string;
  version: string;
  publicKey?: string;
  initialized?: boolean;
  displayName?: string;
  bindAddress?: string;
  port?: number;
}

export interface HostApiDeps {
  fetch: typeof fetch;
  storage: KeyValueStorage;
  /** Prefix of the local API's address: empty on the page (same origin). */
  origin?: string;
}

async function jsonOrEmpty(res: Response): Promise<Record<string, unknown>> {
  try {
    const value = (await res.json()) as unknown;
    return value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

const unauthorisedStatus = (status: number) => status === 401 || status === 403;

export class HostApi {
  private readonly unauthorisedListeners = new Set<() => void>();
  /** Called when the host session ends (the change socket closes itself). */
  onSessionEnd: () => void = () => {};

  constructor(private readonly deps: HostApiDeps) {}

  url(path: string): string {
    return (this.deps.origin ?? '') + path;
  }

  getToken(): string | null {
    try {
      return this.deps.storage.getItem(HOST_TOKEN_KEY) || null;
    } catch {
      return null;
    }
  }

  setToken(token: string | null): void {
    if (token) this.deps.storage.setItem(HOST_TOKEN_KEY, token);
    else this.deps.storage.removeItem(HOST_TOKEN_KEY);
  }

  onUnauthorized(listener: () => void): () => void {
    this.unauthorisedListeners.add(listener);
    return () => void this.unauthorisedListeners.delete(listener);
  }

  /** Forgets the token, closes the change socket and tells every listener. */
  endSession(): void {
    this.setToken(null);
    this.onSessionEnd();
    for (const listener of [...this.unauthorisedListeners]) {
      try {
        listener();
      } catch {
        // a listener's failure does not stop the others
      }
    }
  }

  private headers(kind: 'GET' | 'POST'): Record<string, string> {
    const headers: Record<string, string> = kind === 'GET' ? { Accept: 'application/json' } : { 'Content-Type': 'application/json' };
    const token = this.getToken();
    if (token) headers.Authorization = `Bearer ${token}`;
    return headers;
  }

  /** POST to an authorised route (`name` relative to /api/local/); fails with the host's texts. */
  async post(name: string, body?: unknown): Promise<Record<string, unknown>> {
    const init: RequestInit = { method: 'POST', headers: this.headers('POST') };
    if (body !== undefined) init.body = JSON.stringify(body);
    const res = await this.deps.fetch(this.url(API + name), init);
    if (unauthorisedStatus(res.status)) {
      this.endSession();
      throw new Error(`daemon ${name} → ${res.status} (unauthorised)`);
    }
    const reply = await jsonOrEmpty(res);
    if (!res.ok) {
      const error = typeof reply.error === 'string' && reply.error ? ` (${reply.error})` : '';
      throw new Error(`daemon ${name} → ${res.status}${error}`);
    }
    return reply;
  }

  /** The file rows the host reports for one folder of one peer. */
  async folderFiles(peerId: string, folderId: string | number): Promise<FileState[]> {
    const path = `${API}sync/files/${encodeURIComponent(peerId)}/${encodeURIComponent(String(folderId))}`;
    const res = await this.deps.fetch(this.url(path), { method: 'GET', headers: this.headers('GET') });
    if (unauthorisedStatus(res.status)) {
      this.endSession();
      throw new Error(`daemon sync/files → ${res.status} (unauthorised)`);
    }
    if (!res.ok) throw new Error(`daemon sync/files → ${res.status}`);
    const reply = await jsonOrEmpty(res);
    return Array.isArray(reply.files) ? (reply.files as FileState[]) : [];
  }

  /** Asks the host to resynchronise one peer or all; false on any failure. */
  async forceSync(peerId?: string): Promise<boolean> {
    try {
      const reply = await this.post('sync/force', peerId ? { peerId } : {});
      return reply.resynced === true;
    } catch {
      return false;
    }
  }

  /** The info record, without a token; fails with "HTTP <status>" or the network error. */
  async info(): Promise<HostInfo> {
    const res = await this.deps.fetch(this.url(INFO_PATH), { method: 'GET', headers: { Accept: 'application/json' } });
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
    return (await res.json()) as HostInfo;
  }

  /** POST without a token (setup and sign-in): status and the reply, an unreadable body as {}. */
  async postOpen(path: string, body: unknown): Promise<{ status: number; ok: boolean; reply: Record<string, unknown> }> {
    const res = await this.deps.fetch(this.url(path), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    return { status: res.status, ok: res.ok, reply: await jsonOrEmpty(res) };
  }
}
