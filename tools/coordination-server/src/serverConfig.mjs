// The owner's configuration file (--config server.json): ICE servers (STUN,
// TURN with credentials), the About text and the release feed. Every field is
// optional; a field of the wrong shape stops the start with its name.
import fs from 'node:fs';
import { DEFAULT_ABOUT } from './store.mjs';

const ABOUT_KEYS = Object.keys(DEFAULT_ABOUT);
const isText = (v) => typeof v === 'string';

function fail(file, message) {
  throw new Error(`${file}: ${message}`);
}

function checkIceServer(file, server, i) {
  const where = `iceServers[${i}]`;
  if (!server || typeof server !== 'object') fail(file, `${where} must be an object`);
  const urls = Array.isArray(server.urls) ? server.urls : [server.urls];
  if (!urls.length || !urls.every((u) => isText(u) && /^(stun|stuns|turn|turns):/.test(u))) {
    fail(file, `${where}.urls must be stun:, stuns:, turn: or turns: addresses`);
  }
  for (const key of ['username', 'credential']) if (server[key] !== undefined && !isText(server[key])) fail(file, `${where}.${key} must be a text`);
  return { urls: server.urls, ...(server.username !== undefined ? { username: server.username } : {}), ...(server.credential !== undefined ? { credential: server.credential } : {}) };
}

function checkRelease(file, platform, r) {
  const where = `releases.${platform}`;
  if (!r || typeof r !== 'object') fail(file, `${where} must be an object`);
  for (const key of ['version', 'downloadUrl', 'fileName']) if (!isText(r[key]) || !r[key]) fail(file, `${where}.${key} is required`);
  // The Linux program installs packages; it runs no other download.
  if (platform === 'linux' && !/[^/\\]\.deb$/.test(r.fileName)) fail(file, `${where}.fileName must name a Debian package (.deb)`);
  if (r.fileSize !== undefined && !(Number.isInteger(r.fileSize) && r.fileSize >= 0)) fail(file, `${where}.fileSize must be a whole number`);
  if (r.sha256 !== undefined && !/^[0-9a-f]{64}$/i.test(String(r.sha256))) fail(file, `${where}.sha256 must be 64 hexadecimal digits`);
  for (const key of ['changelog', 'minimumVersion']) if (r[key] !== undefined && !isText(r[key])) fail(file, `${where}.${key} must be a text`);
  return { ...r, fileSize: r.fileSize ?? 0, mandatory: r.mandatory === true };
}

/** Reads and checks the file; the error names the file and the field. */
export function readServerConfig(file) {
  let value;
  try {
    value = JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (error) {
    fail(file, error.code === 'ENOENT' ? 'no such file' : `not readable JSON (${error.message})`);
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) fail(file, 'must hold a JSON object');
  const config = {};
  if (value.iceServers !== undefined) {
    if (!Array.isArray(value.iceServers)) fail(file, 'iceServers must be a list');
    config.iceServers = value.iceServers.map((s, i) => checkIceServer(file, s, i));
  }
  if (value.about !== undefined) {
    if (!value.about || typeof value.about !== 'object') fail(file, 'about must be an object');
    config.about = {};
    for (const [key, text] of Object.entries(value.about)) {
      if (!ABOUT_KEYS.includes(key)) fail(file, `about.${key} is not known (known: ${ABOUT_KEYS.join(', ')})`);
      if (!isText(text)) fail(file, `about.${key} must be a text`);
      config.about[key] = text;
    }
  }
  if (value.aboutRevision !== undefined) {
    if (!Number.isInteger(value.aboutRevision) || value.aboutRevision < 1) fail(file, 'aboutRevision must be a whole number from 1');
    config.aboutRevision = value.aboutRevision;
  }
  if (value.releases !== undefined) {
    if (!value.releases || typeof value.releases !== 'object') fail(file, 'releases must map a platform to a release');
    config.releases = Object.fromEntries(Object.entries(value.releases).map(([platform, r]) => [platform, checkRelease(file, platform, r)]));
  }
  return config;
}

/** Puts a checked configuration into the running server's. */
export function applyConfig(target, config) {
  if (config.iceServers) target.iceServers = config.iceServers;
  if (config.about) target.about = { ...target.about, ...config.about };
  if (config.aboutRevision) target.aboutRevision = config.aboutRevision;
  if (config.releases) target.releases = { ...target.releases, ...config.releases };
}
