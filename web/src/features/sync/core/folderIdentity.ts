import type { FolderScanner } from './folderScanner';
import type { IndexStore } from './indexStore';
import { randomUuid } from './trustMarker';

export interface IdentityDeps {
  scanner: FolderScanner;
  store: IndexStore;
  localId: () => string;
}

/**
 * Settle a folder's identity: the marker's UUID wins over the stored one,
 * else a fresh one. At bind time a missing marker is only written when the
 * folder passes the same health test a scan uses, so an unmounted or
 * recreated empty folder is never made trusted (its remembered files would
 * otherwise all turn into deletions).
 */
export async function establishFolderUuid(deps: IdentityDeps, folder: string, folderId: number, atBind: boolean): Promise<void> {
  const { scanner, store } = deps;
  const uuid = (await scanner.readMarkerUuid(folder)) ?? store.getFolderUuid(folder) ?? randomUuid();
  store.setFolderUuid(folder, uuid);
  if (atBind && (await scanner.folderTrust(folder)) !== 'ok' && !(await scanner.passesRestoreTest(folder))) return;
  await scanner.ensureFolderMarker(folder, folderId, deps.localId(), uuid);
}
