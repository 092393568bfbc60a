// The server's rules, one part per resource as the routes are. Every device id a
// caller names is checked against the caller's account before anything is read or changed.
import { Accounts } from './accounts.mjs';
import { DEFAULT_LIMITS } from './attempts.mjs';
import { Devices } from './devices.mjs';
import { Folders } from './folders.mjs';
import { Pairings } from './pairings.mjs';
import { RemoteControl } from './remoteControl.mjs';
import { ServerInfo } from './serverInfo.mjs';

/**
 * `live` is the real-time side: emitTo(deviceId, event, payload),
 * isOnline(deviceId), dropDevice(deviceId), dropToken(tokenHash).
 * `options.noSignup` closes registration and guest sessions; `options.limits`
 * replaces the attempt limits (see attempts.mjs); `options.tokenLifetimeDays`
 * ends tokens unused that long; `options.clock` is for tests.
 */
export class Coordination {
  constructor(store, live, options = {}) {
    const limits = { ...DEFAULT_LIMITS, ...options.limits };
    this.store = store;
    this.accounts = new Accounts(store, live, { noSignup: options.noSignup, limits, clock: options.clock, tokenLifetimeDays: options.tokenLifetimeDays });
    this.pairings = new Pairings(store, live, { limits, clock: options.clock });
    this.devices = new Devices(store, live, this.pairings);
    this.folders = new Folders(store, live);
    this.remote = new RemoteControl(store, this.pairings);
    this.info = new ServerInfo(store);
  }
}
