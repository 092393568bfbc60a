// The local paths this device itself chose for shared folders. A folder binds
// only to such a path: the path in the server's record could have been written
// by anyone who can write that record, and binding means watching, serving and
// deleting into it.
import type { KeyValueStorage } from '../../../shared/lib/storage';

export const LOCAL_PATHS_KEY = 'nuvok.localPaths.v1';

interface Stored {
  /** folder id -> the path chosen for it here */
  folders: Record<string, string>;
  /** paths offered with a folder proposal, before the server gave the folder an id */
  proposed: string[];
}

/** Normalised for comparison: one separator style, no trailing separator. */
export function comparablePath(path: string): string {
  let p = path.trim().replace(/\\/g, '/');
  while (p.length > 1 && p.endsWith('/') && !/^[A-Za-z]:\/$/.test(p)) p = p.slice(0, -1);
  return /^[A-Za-z]:/.test(p) ? p.toLowerCase() : p;
}

const HOME_PATTERNS = [/^\/home\/[^/]+$/, /^\/root$/, /^\/users\/[^/]+$/i, /^[a-z]:\/users\/[^/]+$/];

/**
 * The file-system root and a user's home folder are never synced as a whole;
 * `homes` adds home folders learnt from the host.
 */
export function isForbiddenSyncPath(path: string, homes: readonly string[] = []): boolean {
  const p = comparablePath(path);
  if (p === '' || p === '/' || /^[a-z]:\/?$/.test(p) || /^\/\/[^/]+(\/[^/]+)?$/.test(p)) return true;
  if (HOME_PATTERNS.some((re) => re.test(p))) return true;
  return homes.some((home) => comparablePath(home) === p);
}

/** Browser and private folders are synthetic names the page made itself. */
function isSyntheticPath(path: string): boolean {
  return path.startsWith('nuvok-web://') || path.startsWith('nuvok-opfs://');
}

export class LocalPathChoices {
  constructor(private readonly storage: KeyValueStorage) {}

  private read(): Stored {
    try {
      const raw = JSON.parse(this.storage.getItem(LOCAL_PATHS_KEY) ?? 'null') as Partial<Stored> | null;
      return {
        folders: raw && typeof raw.folders === 'object' && raw.folders ? { ...raw.folders } : {},
        proposed: Array.isArray(raw?.proposed) ? raw.proposed.filter((p): p is string => typeof p === 'string') : [],
      };
    } catch {
      return { folders: {}, proposed: [] };
    }
  }

  private write(value: Stored): void {
    try {
      this.storage.setItem(LOCAL_PATHS_KEY, JSON.stringify(value));
    } catch (error) {
      console.warn('[nuvok] storing a chosen folder path failed', error);
    }
  }

  /** The user picked, accepted or this device defaulted `path` for the folder. */
  choose(folderId: number, path: string): void {
    const stored = this.read();
    stored.folders[String(folderId)] = comparablePath(path);
    this.write(stored);
  }

  /** A path offered with a proposal; the folder takes it once the server lists it as ours. */
  propose(path: string): void {
    const stored = this.read();
    const p = comparablePath(path);
    if (!stored.proposed.includes(p)) stored.proposed.push(p);
    this.write(stored);
  }

  /** Whether the folder may bind to `path`; a proposed path becomes the folder's own choice here. */
  allows(folderId: number, path: string, amProposer: boolean): boolean {
    if (isSyntheticPath(path)) return true;
    const stored = this.read();
    const p = comparablePath(path);
    if (stored.folders[String(folderId)] === p) return true;
    if (amProposer && stored.proposed.includes(p)) {
      stored.folders[String(folderId)] = p;
      stored.proposed = stored.proposed.filter((x) => x !== p);
      this.write(stored);
      return true;
    }
    return false;
  }
}
