// Presence heard over the socket, each with the order it came in. A pairings
// reply is read on the server when it was asked for: a device's presence
// heard after that is newer than the reply's online flag for it.

export class PresenceHeard {
  private count = 0;
  private readonly last = new Map<string, { online: boolean; at: number }>();

  /** Where the events stand now: a request keeps it to learn what came after it was sent. */
  mark(): number {
    return this.count;
  }

  heard(deviceId: string, online: boolean): void {
    this.last.set(deviceId, { online, at: ++this.count });
  }

  /** The latest presence of each device heard after `mark`. */
  since(mark: number): Map<string, boolean> {
    const newer = new Map<string, boolean>();
    for (const [deviceId, { online, at }] of this.last) if (at > mark) newer.set(deviceId, online);
    return newer;
  }
}
