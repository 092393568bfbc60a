// The folder indexes in the page's IndexedDB: one record per entry, keyed by
// [folder, path], so a save writes only the entries that changed. A database
// of its own, so the page's other database keeps its version.
import type { IndexChanges, IndexRecords } from './core/indexRecords';
import type { IndexEntry } from './core/types';

export const INDEX_DB_NAME = 'nuvok-index';
export const INDEX_DB_VERSION = 1;
export const ENTRIES_STORE = 'entries';

type Key = [string, string];

/**
 * Copying an entry into a request costs the page's thread: a save of a
 * first listing of 100,000 files goes in transactions of this many, with the
 * page free between them.
 */
export const WRITE_BATCH = 2_000;

/** Every key of one folder: arrays sort after strings, so [folder, []] follows [folder, any path]. */
const folderRange = (folder: string) => IDBKeyRange.bound([folder], [folder, []]);

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onabort = () => reject(tx.error ?? new Error('index transaction aborted'));
    tx.onerror = () => reject(tx.error ?? new Error('index transaction failed'));
  });
}

function result<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('index request failed'));
  });
}

export class IndexedDbRecords implements IndexRecords {
  private db: Promise<IDBDatabase> | null = null;
  private connection: IDBDatabase | null = null;
  /** What was read at open, per folder, until it is handed out; null: the read failed. */
  private stored: Map<string, Array<[string, IndexEntry]>> | null = null;
  private handedOut = new Set<string>();

  constructor(private readonly factory: () => IDBFactory | undefined) {}

  async open(): Promise<void> {
    const db = await this.database();
    const tx = db.transaction(ENTRIES_STORE, 'readonly');
    const store = tx.objectStore(ENTRIES_STORE);
    const [keys, values] = await Promise.all([result(store.getAllKeys()), result(store.getAll())]);
    const stored = new Map<string, Array<[string, IndexEntry]>>();
    for (let i = 0; i < keys.length; i++) {
      const [folder, path] = keys[i] as Key;
      let list = stored.get(folder);
      if (!list) stored.set(folder, (list = []));
      list.push([path, values[i] as IndexEntry]);
    }
    this.stored = stored;
  }

  read(folder: string): Array<[string, IndexEntry]> | null | undefined {
    // Handed out before, the entries have changed in memory since: what is stored is not known here.
    if (!this.stored || this.handedOut.has(folder)) return undefined;
    this.handedOut.add(folder);
    const list = this.stored.get(folder) ?? null;
    this.stored.delete(folder);
    return list;
  }

  async write(folder: string, changes: IndexChanges): Promise<void> {
    // Each entry stands alone, so a part stored before a failure does no harm
    // (the failed save is made again whole). A replacing save stays one.
    if (!changes.replace && changes.put.length + changes.remove.length > WRITE_BATCH) {
      for (let i = 0; i < changes.remove.length; i += WRITE_BATCH) await this.writeOne(folder, { put: [], remove: changes.remove.slice(i, i + WRITE_BATCH) });
      for (let i = 0; i < changes.put.length; i += WRITE_BATCH) await this.writeOne(folder, { put: changes.put.slice(i, i + WRITE_BATCH), remove: [] });
      return;
    }
    return this.writeOne(folder, changes);
  }

  private writeOne(folder: string, changes: IndexChanges): Promise<void> {
    // Open: the requests are made (and the entries copied) now. Still opening:
    // the entries are copied now, as the caller may change them meanwhile.
    if (this.connection) return this.writeTo(this.connection, folder, changes);
    const copy: IndexChanges = { ...changes, put: changes.put.map(([path, e]) => [path, structuredClone(e)]) };
    return this.database().then((db) => this.writeTo(db, folder, copy));
  }

  private writeTo(db: IDBDatabase, folder: string, changes: IndexChanges): Promise<void> {
    let tx: IDBTransaction;
    try {
      tx = db.transaction(ENTRIES_STORE, 'readwrite');
    } catch (err) {
      // A connection closed under us: the next write opens it again.
      this.forget(db);
      return Promise.reject(err);
    }
    const finished = done(tx);
    const store = tx.objectStore(ENTRIES_STORE);
    try {
      if (changes.replace) store.delete(folderRange(folder));
      for (const path of changes.remove) store.delete([folder, path]);
      for (const [path, entry] of changes.put) store.put(entry, [folder, path]);
    } catch (err) {
      tx.abort();
      return finished.then(
        () => Promise.reject(err),
        () => Promise.reject(err),
      );
    }
    return finished;
  }

  private forget(db: IDBDatabase): void {
    if (this.connection !== db) return;
    this.connection = null;
    this.db = null;
  }

  private database(): Promise<IDBDatabase> {
    if (!this.db) {
      const opening = this.openOnce();
      this.db = opening;
      // A failed open may succeed later (a blocked upgrade, storage freed).
      opening.catch(() => {
        if (this.db === opening) this.db = null;
      });
    }
    return this.db;
  }

  private openOnce(): Promise<IDBDatabase> {
    return new Promise((resolve, reject) => {
      const factory = this.factory();
      if (!factory) return reject(new Error('IndexedDB is not available'));
      let request: IDBOpenDBRequest;
      try {
        request = factory.open(INDEX_DB_NAME, INDEX_DB_VERSION);
      } catch (err) {
        return reject(err);
      }
      request.onupgradeneeded = () => {
        if (!request.result.objectStoreNames.contains(ENTRIES_STORE)) request.result.createObjectStore(ENTRIES_STORE);
      };
      request.onsuccess = () => {
        const db = request.result;
        // Another page upgrading or deleting the database, or the connection lost: opened again when next needed.
        db.onversionchange = () => {
          db.close();
          this.forget(db);
        };
        db.onclose = () => this.forget(db);
        this.connection = db;
        resolve(db);
      };
      request.onerror = () => reject(request.error ?? new Error('could not open the index database'));
      request.onblocked = () => reject(new Error('the index database is held by another page'));
    });
  }
}
