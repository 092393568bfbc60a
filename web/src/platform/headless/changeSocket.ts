import type { FolderChange } from '../hostBridge';

export const RECONNECT_MS = 3000;

/** The slice of WebSocket the change socket uses. */
export interface ChangeSocketLike {
  readyState: number;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: (() => void) | null;
  onerror: (() => void) | null;
  close(): void;
}

export interface ChangeSocketDeps {
  /** Opens a WebSocket; absent where the page has no window. */
  open?: (url: string) => ChangeSocketLike;
  /** The page's address: protocol ("https:") and host ("name:port"). */
  location?: { protocol: string; host: string };
  getToken(): string | null;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const CONNECTING = 0;
const OPEN = 1;

/**
 * The host's change WebSocket: one per page, reconnecting 3 s after every
 * close. Its address carries the host token, so it is never logged.
 */
export class ChangeSocket {
  private socket: ChangeSocketLike | null = null;
  private timer: unknown = null;
  private readonly listeners = new Set<(change: FolderChange) => void>();

  constructor(private readonly deps: ChangeSocketDeps) {}

  subscribe(listener: (change: FolderChange) => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  /** Connects unless a socket is open or connecting, or no token is stored. */
  ensure(): void {
    const { open, location } = this.deps;
    if (!open || !location) return;
    if (this.socket && (this.socket.readyState === CONNECTING || this.socket.readyState === OPEN)) return;
    const token = this.deps.getToken();
    if (!token) return;
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    let socket: ChangeSocketLike;
    try {
      socket = open(`${scheme}//${location.host}/api/local/ws?token=${encodeURIComponent(token)}`);
    } catch {
      this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    socket.onmessage = (event) => this.deliver(event.data);
    socket.onerror = () => socket.close();
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      this.scheduleReconnect();
    };
  }

  /** Closes the socket (if any) and connects again at once. */
  reconnect(): void {
    this.shutdown();
    this.ensure();
  }

  /** Closes and forgets the socket without reconnecting (the host session ended). */
  shutdown(): void {
    this.cancelReconnect();
    const socket = this.socket;
    this.socket = null;
    if (socket) {
      socket.onclose = null;
      socket.onmessage = null;
      socket.onerror = null;
      socket.close();
    }
  }

  private scheduleReconnect(): void {
    this.cancelReconnect();
    this.timer = this.deps.setTimeout(() => {
      this.timer = null;
      this.ensure();
    }, RECONNECT_MS);
  }

  private cancelReconnect(): void {
    if (this.timer !== null) this.deps.clearTimeout(this.timer);
    this.timer = null;
  }

  private deliver(data: unknown): void {
    let message: { type?: unknown; folderPath?: unknown; eventType?: unknown; filename?: unknown };
    try {
      message = JSON.parse(String(data));
    } catch {
      return;
    }
    if (!message || message.type !== 'change' || typeof message.folderPath !== 'string' || !message.folderPath) return;
    const change: FolderChange = {
      folderPath: message.folderPath,
      eventType: message.eventType as string | undefined,
      filename: message.filename as string | undefined,
    };
    for (const listener of [...this.listeners]) {
      try {
        listener(change);
      } catch (error) {
        console.error('[nuvok-daemon] change listener failed', error);
      }
    }
  }
}
