import { io, type ManagerOptions, type Socket, type SocketOptions } from 'socket.io-client';
import { serverBaseUrl } from '../server/settings';
import type { SignalEnvelope, SignalPayload } from './signalTypes';

export interface PresenceUpdate {
  deviceId: string;
  online: boolean;
}

/** One hook per server event; each optional, each given the event's payload. */
export interface SignalingHandlers {
  onConnect?(): void;
  onDisconnect?(reason?: string): void;
  onDeviceRenamed?(payload: { deviceId: string; name: string }): void;
  onPairRequest?(payload?: unknown): void;
  onPairAccepted?(payload?: unknown): void;
  onRevoke?(payload?: unknown): void;
  onFolderRequest?(payload: { proposerName?: string }): void;
  onFolderAccepted?(payload?: unknown): void;
  onFolderDeclined?(payload?: unknown): void;
  onFolderRevoked?(payload?: unknown): void;
  onPresence?(payload: PresenceUpdate): void;
  onPresenceSnapshot?(payload: PresenceUpdate[]): void;
  onSignal?(payload: SignalEnvelope): void;
}

export const SERVER_EVENTS: ReadonlyArray<[string, keyof SignalingHandlers]> = [
  ['connect', 'onConnect'],
  ['disconnect', 'onDisconnect'],
  ['device_renamed', 'onDeviceRenamed'],
  ['pair_request', 'onPairRequest'],
  ['pair_accepted', 'onPairAccepted'],
  ['revoke', 'onRevoke'],
  ['folder_request', 'onFolderRequest'],
  ['folder_accepted', 'onFolderAccepted'],
  ['folder_declined', 'onFolderDeclined'],
  ['folder_revoked', 'onFolderRevoked'],
  ['presence', 'onPresence'],
  ['presence_snapshot', 'onPresenceSnapshot'],
  ['signal', 'onSignal'],
];

export type SocketFactory = (url: string, options: Partial<ManagerOptions & SocketOptions>) => Socket;

export interface SignalingDeps {
  io?: SocketFactory;
  baseUrl?: () => string;
  /** Test-only changes to the connection options (for example shorter delays). */
  optionOverrides?: Partial<ManagerOptions & SocketOptions>;
}

/**
 * The connection options: auth in the handshake; WebSocket from the first
 * request and never long-polling (a failed WebSocket reconnects instead);
 * reconnection without limit from 1.5 s, doubling, jittered by half, at most 10 s.
 */
export function signalingOptions(token: string, deviceId: string): Partial<ManagerOptions & SocketOptions> {
  return {
    path: '/socket.io',
    auth: { token, deviceId },
    transports: ['websocket', 'polling'],
    tryAllTransports: false,
    reconnection: true,
    reconnectionAttempts: Infinity,
    reconnectionDelay: 1500,
    reconnectionDelayMax: 10000,
    randomizationFactor: 0.5,
    timeout: 20000,
    forceNew: true,
    autoConnect: true,
  };
}

/** The server's origin: the default namespace, whatever path the base URL has. */
function socketOrigin(base: string): string {
  try {
    return new URL(base).origin;
  } catch {
    return base;
  }
}

/** One signaling connection at a time; opening a new one closes the old. */
export function createSignaling(deps: SignalingDeps = {}) {
  let socket: Socket | null = null;

  function closeSignaling(): void {
    if (!socket) return;
    const old = socket;
    socket = null;
    old.removeAllListeners();
    old.disconnect();
  }

  function connectSignaling(token: string, deviceId: string, handlers: SignalingHandlers = {}): Socket {
    closeSignaling();
    const base = (deps.baseUrl ?? serverBaseUrl)();
    const options = { ...signalingOptions(token, deviceId), ...deps.optionOverrides };
    const created = (deps.io ?? io)(socketOrigin(base), options);
    for (const [event, hook] of SERVER_EVENTS) {
      created.on(event, (payload?: unknown) => {
        const fn = handlers[hook] as ((p?: unknown) => void) | undefined;
        fn?.(payload);
      });
    }
    socket = created;
    return created;
  }

  /** Emits a signal; while reconnecting it waits in the client's buffer, without a connection it is dropped. */
  function sendSignal(toDeviceId: string, payload: SignalPayload): void {
    socket?.emit('signal', { toDeviceId, signal: payload });
  }

  /** Sends the trimmed name; a blank name sends nothing. */
  function sendDeviceRename(name: string): void {
    const trimmed = String(name ?? '').trim();
    if (trimmed) socket?.emit('device_rename', { name: trimmed });
  }

  return { connectSignaling, closeSignaling, sendSignal, sendDeviceRename, current: () => socket };
}

export type SignalingClient = ReturnType<typeof createSignaling>;
