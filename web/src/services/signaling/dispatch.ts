import { signalRoute, type SignalEnvelope, type SignalPayload, type SignalRoute } from './signalTypes';

export type SignalHandler = (fromDeviceId: string, payload: SignalPayload) => void;

export interface DispatchContext {
  /** True when the device is the peer of an accepted pairing in the current device list. */
  isAcceptedPeer(deviceId: string): boolean;
  /** Against the headless host the sync links live in the host: sync signals are skipped. */
  headless: boolean;
}

/** Builds the accepted-peer test from the device list as it stands now. */
export function acceptedPeersOf(devices: ReadonlyArray<{ id: string; status: string }>): (deviceId: string) => boolean {
  const accepted = new Set(devices.filter((d) => d.status === 'accepted' && d.id).map((d) => d.id));
  return (deviceId) => accepted.has(deviceId);
}

/**
 * Routes incoming signals to the handlers that sharing, remote control and the
 * sync links register. Only signals from accepted peers are acted on.
 */
export class SignalRouter {
  private readonly handlers = new Map<SignalRoute, Set<SignalHandler>>();

  constructor(private readonly logError: (...args: unknown[]) => void = (...args) => console.error(...args)) {}

  /** Registers a handler for one route; returns its disposer. */
  on(route: SignalRoute, handler: SignalHandler): () => void {
    let set = this.handlers.get(route);
    if (!set) this.handlers.set(route, (set = new Set()));
    set.add(handler);
    return () => void set.delete(handler);
  }

  /** Hands one envelope to its route's handlers; answers whether it was acted on. */
  dispatch(envelope: SignalEnvelope | null | undefined, context: DispatchContext): boolean {
    if (!envelope || typeof envelope.fromDeviceId !== 'string') return false;
    const { fromDeviceId } = envelope;
    if (!context.isAcceptedPeer(fromDeviceId)) return false;
    const payload = (envelope.signal && typeof envelope.signal === 'object' ? envelope.signal : {}) as SignalPayload;
    const route = signalRoute(payload.type);
    if (route === 'sync' && context.headless) return false;
    const handlers = this.handlers.get(route);
    if (!handlers || handlers.size === 0) return false;
    for (const handler of [...handlers]) {
      try {
        handler(fromDeviceId, payload);
      } catch (error) {
        this.logError('[nuvok] signal handler failed', route, error);
      }
    }
    return true;
  }
}

