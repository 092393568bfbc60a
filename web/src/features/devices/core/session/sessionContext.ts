// What the session's parts share: its dependencies, state, stored account and a
// few questions every part asks.
import type { PresenceHeard } from './presenceHeard';
import type { SessionDeps, SessionLog } from './sessionDeps';
import type { SessionStore } from './sessionStore';
import type { StoredAccount } from './storedAccount';

export interface SessionContext {
  readonly deps: SessionDeps;
  readonly store: SessionStore;
  readonly stored: StoredAccount;
  readonly log: SessionLog;
  /** Presence heard over the socket, so that an older pairings reply does not undo it. */
  readonly presence: PresenceHeard;
  /** This device's id, '' while the identity cannot be read. */
  ownId(): string;
  /** Whether a headless host serves the page (it runs the sync itself). */
  headless(): boolean;
  toast(key: string, values?: Record<string, string | number>): void;
  /** Reloads the pairings from the server (the newest reply wins). */
  loadPairings(): Promise<void>;
  /** The server said the pairing `pairingId` with `deviceId` ended (this device unpaired, or the peer's revoke). */
  pairingEnded(deviceId: string, pairingId: string | number): void;
}
