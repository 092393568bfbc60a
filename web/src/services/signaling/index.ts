export {
  createSignaling,
  type SignalingClient,
  signalingOptions,
  type SignalingHandlers,
  type PresenceUpdate,
} from './signalingClient';
export { SignalRouter, acceptedPeersOf, type SignalHandler, type DispatchContext } from './dispatch';
export { signalRoute, type SignalEnvelope, type SignalPayload, type SignalRoute } from './signalTypes';
