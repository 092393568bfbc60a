// A real release for tests and development: a small, harmless Debian package
// served from this server (a loopback update host), with its SHA-256 digest,
// so the program's whole update path can run against it.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

/** The body is sent in pieces this large, a short pause apart, so a download reports progress. */
export const PIECE_BYTES = 8 * 1024;
export const DEFAULT_PACE_MS = 15;
const PADDED_BYTES = 96 * 1024;
/** Not the program's own package: installing it (as `make run` lets a developer try) replaces nothing. */
export const CHECK_PACKAGE = 'nuvok-update-check';

/**
 * The package of a version, built with dpkg-deb: it installs only its own
 * document, padded (uncompressed) so that a download reports progress more
 * than once.
 */
export function updatePackage(version) {
  // A Debian version starts with a digit.
  const safe = String(version).replace(/[^0-9A-Za-z.+~-]/g, '').replace(/^[^0-9]+/, '') || '0';
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-update-package-'));
  const stage = path.join(work, 'root');
  try {
    fs.mkdirSync(path.join(stage, 'DEBIAN'), { recursive: true });
    fs.writeFileSync(
      path.join(stage, 'DEBIAN/control'),
      [
        `Package: ${CHECK_PACKAGE}`,
        `Version: ${safe}`,
        'Architecture: all',
        'Maintainer: Nu-Vok developers <packages@nu-vok.app>',
        'Section: misc',
        'Priority: optional',
        'Description: update check of the local Nu-Vok coordination server',
        ' Offered by the coordination server in development and tests; it installs',
        ' one document and changes nothing else.',
        '',
      ].join('\n'),
    );
    const doc = path.join(stage, 'usr/share/doc', CHECK_PACKAGE);
    fs.mkdirSync(doc, { recursive: true });
    const line = `# ${'-'.repeat(76)}\n`;
    fs.writeFileSync(path.join(doc, 'README'), `Nu-Vok ${safe}: the update check of the local coordination server.\n` + line.repeat(PADDED_BYTES / line.length));
    // The tree's modes are what dpkg gives the installed folders, whatever the umask here.
    fs.chmodSync(stage, 0o755);
    for (const entry of fs.readdirSync(stage, { recursive: true }).map((rel) => path.join(stage, String(rel)))) {
      fs.chmodSync(entry, fs.statSync(entry).isDirectory() ? 0o755 : 0o644);
    }
    const deb = path.join(work, 'out.deb');
    execFileSync('dpkg-deb', ['--root-owner-group', '-Znone', '--build', stage, deb], { stdio: ['ignore', 'ignore', 'pipe'] });
    return { fileName: `${CHECK_PACKAGE}_${safe}_all.deb`, body: fs.readFileSync(deb) };
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

export function sha256Hex(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

/**
 * Puts a release of `version` for `platform` into the store's config with its
 * package. `withoutDigest` leaves the digest out (a release the program
 * must refuse); `downloadUrl` replaces the file's own address; `baseUrl` (the
 * server's public address) makes that address absolute.
 */
export function offerRelease(store, options) {
  const version = String(options.version);
  const platform = options.platform ?? 'linux';
  const { fileName, body } = updatePackage(version);
  store.config.updateFiles[fileName] = body;
  const release = {
    version,
    downloadUrl: options.downloadUrl ?? `${options.baseUrl ?? ''}/updates/${fileName}`,
    fileName,
    fileSize: body.length,
    changelog: options.changelog ?? `Nu-Vok ${version}\n- Package served by the local coordination server`,
    mandatory: Boolean(options.mandatory),
  };
  if (!options.withoutDigest) release.sha256 = sha256Hex(body);
  store.config.releases = { ...store.config.releases, [platform]: release };
  return release;
}

/** Streams one stored installer; false when there is none of that name. */
export function sendUpdateFile(res, store, fileName, headers = {}) {
  const files = store.config.updateFiles;
  const body = Object.hasOwn(files, fileName) ? files[fileName] : undefined;
  if (!body) return false;
  const pace = Number.isFinite(store.config.updatePaceMs) ? store.config.updatePaceMs : DEFAULT_PACE_MS;
  res.writeHead(200, {
    'Content-Type': 'application/octet-stream',
    'Content-Length': String(body.length),
    'Cache-Control': 'no-store',
    ...headers,
  });
  let offset = 0;
  const next = () => {
    if (res.destroyed) return;
    const piece = body.subarray(offset, offset + PIECE_BYTES);
    offset += piece.length;
    if (offset >= body.length) {
      res.end(piece);
      return;
    }
    res.write(piece);
    setTimeout(next, pace);
  };
  next();
  return true;
}
