export {
  connectSignaling,
  closeSignaling,
  sendSignal,
  sendDeviceRename,
  createSignaling,
  signalingOptions,
  type SignalingHandlers,
  type PresenceUpdate,
} from './signalingClient';
export { SignalRouter, signalRouter, acceptedPeersOf, type SignalHandler, type DispatchContext } from './dispatch';
export { signalRoute, type SignalEnvelope, type SignalPayload, type SignalRoute } from './signalTypes';
