import type { KvStore } from '../types';

export class MemoryKv implements KvStore {
  data = new Map<string, string>();
  failWrites = false;
  /** `quota`: how many characters of keys and values it holds, as a page's web storage does (about 5.2 million). */
  constructor(private quota = Infinity) {}
  get(key: string): string | null {
    return this.data.has(key) ? this.data.get(key)! : null;
  }
  set(key: string, value: string): void {
    if (this.failWrites) throw new Error('QuotaExceededError');
    let used = key.length + value.length;
    for (const [k, v] of this.data) if (k !== key) used += k.length + v.length;
    if (used > this.quota) throw new Error('QuotaExceededError');
    this.data.set(key, value);
  }
  remove(key: string): void {
    this.data.delete(key);
  }
}
