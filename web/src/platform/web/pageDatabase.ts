// The page's IndexedDB database: folder handles granted in the browser and the
// images of shared items. Opened once per page; all callers share the request.
import type { DirectoryHandleLike } from './fsHandles';

export const PAGE_DB_NAME = 'nuvok-web';
export const PAGE_DB_VERSION = 2;
export const HANDLES_STORE = 'handles';
export const SHARED_IMAGES_STORE = 'sharedImages';

const OPEN_FAILED = 'Failed to open nuvok-web DB';
const REQUEST_FAILED = 'IDB request failed';

export interface HandleRecord {
  syntheticPath: string;
  handle: DirectoryHandleLike;
  label: string;
  createdAt: number;
}

function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error(REQUEST_FAILED));
  });
}

export class PageDatabase {
  private opening: Promise<IDBDatabase> | null = null;

  constructor(private readonly factory: () => IDBFactory | undefined) {}

  open(): Promise<IDBDatabase> {
    if (!this.opening) {
      this.opening = this.openOnce();
      // A failed open may succeed later (a blocked upgrade, a private window).
      this.opening.catch(() => {
        this.opening = null;
      });
    }
    return this.opening;
  }

  private openOnce(): Promise<IDBDatabase> {
    return new Promise((resolve, reject) => {
      let request: IDBOpenDBRequest;
      try {
        const factory = this.factory();
        if (!factory) throw new Error(OPEN_FAILED);
        request = factory.open(PAGE_DB_NAME, PAGE_DB_VERSION);
      } catch {
        reject(new Error(OPEN_FAILED));
        return;
      }
      request.onupgradeneeded = () => {
        const db = request.result;
        if (!db.objectStoreNames.contains(HANDLES_STORE)) db.createObjectStore(HANDLES_STORE, { keyPath: 'syntheticPath' });
        if (!db.objectStoreNames.contains(SHARED_IMAGES_STORE)) db.createObjectStore(SHARED_IMAGES_STORE, { keyPath: 'id' });
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(new Error(OPEN_FAILED));
    });
  }

  /** Runs one request on a store in its own transaction. */
  async run<T>(store: string, mode: IDBTransactionMode, make: (s: IDBObjectStore) => IDBRequest<T>): Promise<T> {
    const db = await this.open();
    const tx = db.transaction(store, mode);
    return requestResult(make(tx.objectStore(store)));
  }
}

/** The "handles" store of the page database. */
export class HandleStore {
  constructor(private readonly db: PageDatabase) {}

  put(record: HandleRecord): Promise<void> {
    return this.db.run(HANDLES_STORE, 'readwrite', (s) => s.put(record)).then(() => undefined);
  }

  async get(syntheticPath: string): Promise<HandleRecord | null> {
    const record = await this.db.run<HandleRecord | undefined>(HANDLES_STORE, 'readonly', (s) => s.get(syntheticPath));
    return record ?? null;
  }

  list(): Promise<HandleRecord[]> {
    return this.db.run<HandleRecord[]>(HANDLES_STORE, 'readonly', (s) => s.getAll());
  }
}
