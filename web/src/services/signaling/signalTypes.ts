// The relayed signal envelope and where each signal type goes.

/** A signal's payload: a text `type` and the fields of that type. */
export interface SignalPayload {
  type?: string;
  [field: string]: unknown;
}

/** What the server delivers: the payload as sent, with the sender's id set by the server. */
export interface SignalEnvelope {
  fromDeviceId: string;
  signal: SignalPayload;
}

export type SignalRoute = 'sharing' | 'remoteControl' | 'remoteDisconnect' | 'sync';

const SHARING = new Set(['image_share', 'image_share_start', 'image_share_chunk', 'text_share']);
const REMOTE_CONTROL = new Set(['remote_control_request', 'remote_control_response', 'remote_control_answer', 'remote_control_candidate']);

/** The handler group of a signal type; anything unknown (or untyped) belongs to the sync links. */
export function signalRoute(type: unknown): SignalRoute {
  if (typeof type === 'string') {
    if (SHARING.has(type)) return 'sharing';
    if (REMOTE_CONTROL.has(type)) return 'remoteControl';
    if (type === 'remote_control_disconnect') return 'remoteDisconnect';
  }
  return 'sync';
}
