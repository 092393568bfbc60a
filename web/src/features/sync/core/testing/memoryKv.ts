import type { KvStore } from '../types';

export class MemoryKv implements KvStore {
  data = new Map<string, string>();
  failWrites = false;
  get(key: string): string | null {
    return this.data.has(key) ? this.data.get(key)! : null;
  }
  set(key: string, value: string): void {
    if (this.failWrites) throw new Error('QuotaExceededError');
    this.data.set(key, value);
  }
  remove(key: string): void {
    this.data.delete(key);
  }
}
