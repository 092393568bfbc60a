// What the server tells anyone who asks: ICE servers, the About text and the release feed.
import { HttpError } from './errors.mjs';
import { ownEntry, text } from './fields.mjs';
import { compareVersions } from './versions.mjs';

export class ServerInfo {
  constructor(store) {
    this.store = store;
  }

  /** Answers only when the store can be read: a monitor, and the programs, see a broken database. */
  async health() {
    try {
      await this.store.check();
    } catch (error) {
      console.error('[coordination] the database cannot be read:', error instanceof Error ? error.message : error);
      throw new HttpError(503, 'The database cannot be read', { ok: false, db: false });
    }
    return { ok: true, db: true };
  }

  iceConfig() {
    return { iceServers: this.store.config.iceServers };
  }

  aboutRevision() {
    return { revision: this.store.config.aboutRevision };
  }

  about() {
    return { ...this.store.config.about, revision: this.store.config.aboutRevision };
  }

  checkRelease(query) {
    const current = text(query.get('current'));
    const platform = text(query.get('platform'));
    const channel = text(query.get('channel')) || 'stable';
    const release = channel === 'stable' ? ownEntry(this.store.config.releases, platform) : undefined;
    const newer = release ? compareVersions(release.version, current) === 1 : false;
    if (!release || !newer) return { updateAvailable: false, current };
    const below = release.minimumVersion ? compareVersions(current, release.minimumVersion) === -1 : false;
    const latest = {
      version: release.version,
      downloadUrl: release.downloadUrl,
      fileName: release.fileName,
      fileSize: release.fileSize ?? 0,
    };
    if (release.sha256) latest.sha256 = release.sha256;
    if (release.changelog) latest.changelog = release.changelog;
    return { updateAvailable: true, current, mandatory: Boolean(release.mandatory) || below, latest };
  }
}
