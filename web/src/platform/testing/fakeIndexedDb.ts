// A small in-memory IndexedDB with what the page database uses: versioned
// open with upgrade, object stores with a key path, put, get and getAll.

type Handler = ((this: unknown, ev: unknown) => unknown) | null;

class FakeRequest<T> {
  result!: T;
  error: DOMException | null = null;
  onsuccess: Handler = null;
  onerror: Handler = null;
  onupgradeneeded: Handler = null;
  onblocked: Handler = null;

  succeed(value: T) {
    queueMicrotask(() => {
      this.result = value;
      this.onsuccess?.call(this, {});
    });
  }

  fail(error: DOMException) {
    queueMicrotask(() => {
      this.error = error;
      this.onerror?.call(this, {});
    });
  }
}

class FakeStore {
  readonly rows = new Map<string, unknown>();
  constructor(readonly keyPath: string) {}
}

class FakeDatabase {
  readonly stores = new Map<string, FakeStore>();
  version = 0;
  /** When set, every request on this database fails. */
  failRequests = false;

  get objectStoreNames() {
    return { contains: (name: string) => this.stores.has(name) };
  }

  createObjectStore(name: string, options: { keyPath: string }) {
    this.stores.set(name, new FakeStore(options.keyPath));
  }

  transaction(storeName: string) {
    const store = this.stores.get(storeName);
    if (!store) throw new DOMException('no store', 'NotFoundError');
    const request = <T>(run: () => T) => {
      const r = new FakeRequest<T>();
      if (this.failRequests) r.fail(new DOMException('request failed', 'UnknownError'));
      else r.succeed(run());
      return r;
    };
    return {
      objectStore: () => ({
        put: (value: Record<string, unknown>) => request(() => {
          store.rows.set(String(value[store.keyPath]), value);
          return value[store.keyPath];
        }),
        get: (key: string) => request(() => store.rows.get(key)),
        getAll: () => request(() => [...store.rows.values()]),
      }),
    };
  }
}

export class FakeIndexedDb {
  readonly databases = new Map<string, FakeDatabase>();
  openCount = 0;
  failOpen = false;

  open(name: string, version: number) {
    this.openCount++;
    const request = new FakeRequest<FakeDatabase>();
    queueMicrotask(() => {
      if (this.failOpen) {
        request.error = new DOMException('open failed', 'UnknownError');
        request.onerror?.call(request, {});
        return;
      }
      let db = this.databases.get(name);
      if (!db) {
        db = new FakeDatabase();
        this.databases.set(name, db);
      }
      request.result = db;
      if (db.version < version) {
        db.version = version;
        request.onupgradeneeded?.call(request, {});
      }
      request.onsuccess?.call(request, {});
    });
    return request;
  }

  asFactory(): IDBFactory {
    return this as unknown as IDBFactory;
  }
}
