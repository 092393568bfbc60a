// The session's observable state: one immutable snapshot, replaced on each
// change, and the listeners told of it.
import type { PairedDevice, SessionState, SharedFolder } from '../../../../shared/session/sessionState';

export class SessionStore {
  private listeners = new Set<() => void>();

  constructor(public state: SessionState) {}

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  /** A patch that changes nothing (a health check finding the server as it was) makes no new snapshot and tells no one: every screen would redraw for it. */
  set(patch: Partial<SessionState>): void {
    const state = this.state as unknown as Record<string, unknown>;
    if (Object.entries(patch).every(([k, v]) => k in state && Object.is(state[k], v))) return;
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  device(deviceId: string): PairedDevice | undefined {
    return this.state.devices.find((d) => d.id === deviceId);
  }

  updateDevice(deviceId: string, change: (device: PairedDevice) => PairedDevice): void {
    let changed = false;
    const devices = this.state.devices.map((d) => {
      if (d.id !== deviceId) return d;
      changed = true;
      return change(d);
    });
    if (changed) this.set({ devices });
  }

  updateFolder(deviceId: string, folderId: number, change: (folder: SharedFolder) => SharedFolder): void {
    this.updateDevice(deviceId, (d) => ({ ...d, folders: d.folders.map((f) => (f.id === folderId ? change(f) : f)) }));
  }
}
