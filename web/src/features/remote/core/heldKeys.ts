// Keys the controller has pressed on the remote side and not yet released.

export interface KeyRecord {
  key: string;
  code: string;
}

export class HeldKeys {
  private readonly held = new Map<string, KeyRecord>();

  private static id(record: KeyRecord): string {
    return record.code || record.key;
  }

  down(record: KeyRecord): void {
    this.held.set(HeldKeys.id(record), record);
  }

  up(record: KeyRecord): void {
    this.held.delete(HeldKeys.id(record));
  }

  /** Empties the set, answering the keys that still need a release. */
  drain(): KeyRecord[] {
    const keys = [...this.held.values()];
    this.held.clear();
    return keys;
  }

  get size(): number {
    return this.held.size;
  }
}
