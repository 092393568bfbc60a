// Signals of the sync links, relayed by the coordination server. The
// signaling client routes every relayed signal that is not a share or
// remote-control signal to the handler registered here.

export type SyncSignal =
  | { type: 'request_offer' }
  | { type: 'offer'; offer: { type?: string; sdp: string } }
  | { type: 'answer'; answer: { type?: string; sdp: string } }
  | { type: 'candidate'; candidate: unknown };

export interface SyncSignalSender {
  sendSignal(peerId: string, signal: SyncSignal): void;
}

/** Where relayed sync signals are delivered: (sender device id, payload). */
export type SyncSignalHandler = (fromDeviceId: string, payload: { type?: unknown; [k: string]: unknown }) => Promise<void> | void;
