import { HttpError } from './errors.mjs';

export const MAX_BODY_BYTES = 8 * 1024 * 1024;

// Origins the page runs from: the desktop app's own scheme and loopback pages
// (development server, browser tests). Anything else gets no CORS headers.
const LOOPBACK_ORIGIN = /^https?:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d+)?$/;

/** @param {string[]} extra */
export function originPolicy(extra = []) {
  const allowed = new Set(['nuvok://localhost', ...extra]);
  return (origin) => typeof origin === 'string' && (allowed.has(origin) || LOOPBACK_ORIGIN.test(origin));
}

export function corsHeaders(req, isAllowed) {
  const origin = req.headers.origin;
  if (!isAllowed(origin)) return {};
  return {
    'Access-Control-Allow-Origin': origin,
    'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
    'Access-Control-Allow-Headers': 'Content-Type, Authorization, Accept',
    'Access-Control-Max-Age': '600',
    Vary: 'Origin',
  };
}

export function readJsonBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let failed = false;
    req.on('data', (chunk) => {
      if (failed) return;
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        failed = true;
        reject(new HttpError(413, 'Request body too large'));
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => {
      if (failed) return;
      const raw = Buffer.concat(chunks).toString('utf8');
      if (!raw.trim()) return resolve({});
      try {
        const value = JSON.parse(raw);
        resolve(value && typeof value === 'object' && !Array.isArray(value) ? value : {});
      } catch {
        reject(new HttpError(400, 'Invalid JSON body'));
      }
    });
    // A client that goes away before its body ends is no failure of the server.
    req.on('error', () => reject(new HttpError(400, 'Request body incomplete')));
  });
}

/** The request's address; a target that is no URL at all is the caller's mistake. */
export function requestUrl(req) {
  try {
    return new URL(req.url ?? '/', 'http://127.0.0.1');
  } catch {
    throw new HttpError(400, 'Bad request');
  }
}

/**
 * A failed request gets exactly one answer: its error, or, when the answer had
 * already begun, the end of the connection. What is not the caller's mistake is logged once.
 */
export function answerFailure(res, err, headers, what) {
  const known = err instanceof HttpError;
  if (!known) console.error('[coordination] request failed:', what, err instanceof Error ? err.message : err);
  if (res.headersSent) {
    res.destroy();
    return;
  }
  sendJson(res, known ? err.status : 500, known ? { ...err.body, error: err.message } : { error: 'Internal server error' }, headers);
}

export function sendJson(res, status, value, headers = {}) {
  const body = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store', ...headers });
  res.end(body);
}

export function bearerToken(req) {
  const header = req.headers.authorization;
  const match = typeof header === 'string' ? /^Bearer\s+(.+)$/i.exec(header) : null;
  return match ? match[1].trim() : '';
}

/**
 * A tiny router: routes are "METHOD /path/:param" patterns; parameters are
 * URL-decoded path segments.
 */
export class Router {
  constructor() {
    this.routes = [];
  }

  add(method, pattern, handler) {
    this.routes.push({ method, parts: pattern.split('/').filter(Boolean), handler });
    return this;
  }

  match(method, pathname) {
    let segments;
    try {
      segments = pathname.split('/').filter(Boolean).map(decodeURIComponent);
    } catch {
      return { status: 400 };
    }
    let pathMatched = false;
    for (const route of this.routes) {
      if (route.parts.length !== segments.length) continue;
      const params = {};
      const ok = route.parts.every((part, i) => {
        if (part.startsWith(':')) {
          params[part.slice(1)] = segments[i];
          return true;
        }
        return part === segments[i];
      });
      if (!ok) continue;
      pathMatched = true;
      if (route.method === method) return { handler: route.handler, params };
    }
    return { status: pathMatched ? 405 : 404 };
  }
}
