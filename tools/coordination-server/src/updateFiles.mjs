// A real release for tests and development: a small installer script served
// from this server (a loopback update host), with its SHA-256 digest, so the
// program's whole update path can run against it.
import { createHash } from 'node:crypto';

/** The body is sent in pieces this large, a short pause apart, so a download reports progress. */
export const PIECE_BYTES = 8 * 1024;
export const DEFAULT_PACE_MS = 15;
const PADDED_BYTES = 96 * 1024;

/**
 * The installer: it says which version it installs and, when the environment
 * names a file in NUVOK_UPDATE_MARK, writes the version there. Comment lines
 * make it large enough that a download reports progress more than once.
 */
export function installerScript(version) {
  const safe = String(version).replace(/[^0-9A-Za-z.+-]/g, '');
  const head = [
    '#!/bin/sh',
    `# Nu-Vok ${safe} installer of the local coordination server: it only records that it ran.`,
    `echo "[nuvok-installer] installing ${safe}"`,
    `if [ -n "$NUVOK_UPDATE_MARK" ]; then printf '%s\\n' "${safe}" > "$NUVOK_UPDATE_MARK"; fi`,
    'exit 0',
    '',
  ].join('\n');
  const line = `# ${'-'.repeat(76)}\n`;
  let padding = '';
  while (head.length + padding.length + line.length <= PADDED_BYTES) padding += line;
  return Buffer.from(head + padding, 'utf8');
}

export function sha256Hex(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

/**
 * Puts a release of `version` for `platform` into the store's config with its
 * installer file. `withoutDigest` leaves the digest out (a release the program
 * must refuse); `downloadUrl` replaces the file's own address; `baseUrl` (the
 * server's public address) makes that address absolute.
 */
export function offerRelease(store, options) {
  const version = String(options.version);
  const platform = options.platform ?? 'linux';
  const fileName = `nuvok-update-${version.replace(/[^0-9A-Za-z.+-]/g, '')}.sh`;
  const body = installerScript(version);
  store.config.updateFiles[fileName] = body;
  const release = {
    version,
    downloadUrl: options.downloadUrl ?? `${options.baseUrl ?? ''}/updates/${fileName}`,
    fileName,
    fileSize: body.length,
    changelog: options.changelog ?? `Nu-Vok ${version}\n- Installer served by the local coordination server`,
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
