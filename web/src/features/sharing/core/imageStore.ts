// The images of the share history, kept in the page database by item id.

export interface SharedImageRecord {
  id: string;
  blob: Blob;
  mime: string;
  /** Milliseconds since the epoch. */
  createdAt: number;
}

export interface SharedImageStore {
  put(id: string, blob: Blob, mime: string): Promise<void>;
  /** The record, or null when it is missing or the database fails. */
  get(id: string): Promise<SharedImageRecord | null>;
  /** Failures are ignored. */
  delete(id: string): Promise<void>;
}

/** What the store needs of the page database: one request on one store. */
export interface ImageDatabase {
  run<T>(store: string, mode: 'readonly' | 'readwrite', make: (s: IDBObjectStore) => IDBRequest<T>): Promise<T>;
}

export const SHARED_IMAGES_STORE = 'sharedImages';

export function databaseImageStore(db: ImageDatabase, now: () => number): SharedImageStore {
  return {
    async put(id, blob, mime) {
      await db.run(SHARED_IMAGES_STORE, 'readwrite', (s) => s.put({ id, blob, mime, createdAt: now() }));
    },
    async get(id) {
      try {
        const record = await db.run<SharedImageRecord | undefined>(SHARED_IMAGES_STORE, 'readonly', (s) => s.get(id));
        return record && record.blob ? record : null;
      } catch {
        return null;
      }
    },
    async delete(id) {
      try {
        await db.run(SHARED_IMAGES_STORE, 'readwrite', (s) => s.delete(id));
      } catch {
        // an image that cannot be deleted stays until the database is cleared
      }
    },
  };
}

/** Keeps images in memory: hosts without a page database, and tests. */
export function memoryImageStore(now: () => number = Date.now): SharedImageStore & { ids(): string[] } {
  const records = new Map<string, SharedImageRecord>();
  return {
    put: async (id, blob, mime) => void records.set(id, { id, blob, mime, createdAt: now() }),
    get: async (id) => records.get(id) ?? null,
    delete: async (id) => void records.delete(id),
    ids: () => [...records.keys()],
  };
}
