import { createServer } from 'node:http';
import { createServer as createTlsServer } from 'node:https';
import { Coordination } from './coordination.mjs';
import { HttpError } from './errors.mjs';
import { Faults } from './faults.mjs';
import { answerFailure, bearerToken, corsHeaders, originPolicy, readJsonBody, requestUrl, sendJson } from './http.mjs';
import { attachRealtime } from './realtime.mjs';
import { buildRoutes } from './routes.mjs';
import { applyConfig } from './serverConfig.mjs';
import { openSqliteStore } from './sqliteStore.mjs';
import { createStore, defaultConfig } from './store.mjs';
import { buildTestRoutes } from './testControls.mjs';
import { offerRelease, sendUpdateFile } from './updateFiles.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const HEADERS_TIMEOUT_MS = 60_000;
const REQUEST_TIMEOUT_MS = 5 * 60_000;

/** The caller's address: the socket's, or behind a trusted reverse proxy the one it appended last. */
function clientAddress(req, trustProxy) {
  const forwarded = trustProxy ? String(req.headers['x-forwarded-for'] ?? '').split(',').map((a) => a.trim()).filter(Boolean) : [];
  return forwarded.length ? forwarded[forwarded.length - 1] : (req.socket.remoteAddress ?? '');
}

const urlHost = (host) => (host.includes(':') ? `[${host}]` : host);

/**
 * Starts the coordination server, on 127.0.0.1 unless `host` says otherwise.
 * The store is `store` when given (kept open on close, so a test can start
 * again on it), else an SQLite store in `dataDir`, else one in memory.
 * `offerUpdate` ({version, platform?, mandatory?}) offers a release whose package this server serves.
 * See app.d.mts for every option.
 */
export async function startCoordinationServer(options = {}) {
  const ownStore = !options.store;
  const store = options.store ?? (options.dataDir ? await openSqliteStore(options.dataDir, defaultConfig()) : createStore());
  if (options.config) applyConfig(store.config, options.config);
  if (options.offerUpdate) offerRelease(store, { ...options.offerUpdate, baseUrl: options.publicUrl });
  const live = { emitTo() {}, isOnline: () => false, dropDevice() {}, dropToken() {}, socketCount: () => 0, dropAll() {} };
  const c = new Coordination(store, live, {
    noSignup: options.noSignup, limits: options.limits, clock: options.clock, tokenLifetimeDays: options.tokenLifetimeDays,
  });
  const faults = new Faults();
  const routes = buildRoutes(c);
  const testRoutes = options.testControls ? buildTestRoutes({ store, live, faults }) : null;
  const isAllowedOrigin = originPolicy(options.allowOrigins);

  const handle = async (req, res) => {
    const cors = corsHeaders(req, isAllowedOrigin);
    const method = req.method ?? 'GET';
    if (method === 'OPTIONS') {
      res.writeHead(204, cors);
      res.end();
      return;
    }
    let url;
    try {
      url = requestUrl(req);
      const isTestRoute = testRoutes && url.pathname.startsWith('/__test/');
      const found = (isTestRoute ? testRoutes : routes).match(method, url.pathname);
      if (!found.handler) throw new HttpError(found.status ?? 404, found.status === 405 ? 'Method not allowed' : 'Not found');
      if (!isTestRoute) {
        const delay = faults.take('delay', method, url.pathname);
        if (delay) await sleep(delay.ms);
        const fail = faults.take('fail', method, url.pathname);
        if (fail) {
          if (typeof fail.raw === 'string') {
            res.writeHead(fail.status, { 'Content-Type': 'text/html', ...cors });
            res.end(fail.raw);
          } else sendJson(res, fail.status, fail.body ?? {}, cors);
          return;
        }
      }
      if (found.handler.file) {
        if (!sendUpdateFile(res, store, found.params.fileName, cors)) throw new HttpError(404, 'Not found');
        return;
      }
      const body = method === 'GET' ? {} : await readJsonBody(req);
      const token = bearerToken(req);
      const user = found.handler.auth ? await c.accounts.userForToken(token) : undefined;
      const address = clientAddress(req, options.trustProxy);
      const reply = await (found.handler.fn ?? found.handler)({ user, token, body, params: found.params, query: url.searchParams, address });
      sendJson(res, 200, reply ?? {}, cors);
    } catch (err) {
      answerFailure(res, err, cors, `${method} ${url?.pathname ?? '(no path)'}`);
    }
  };
  // The last guard: nothing a request does may end the process.
  const listener = (req, res) => handle(req, res).catch((err) => {
    console.error('[coordination] request not answered:', err instanceof Error ? err.message : err);
    res.destroy();
  });
  const tls = options.tls;
  const httpServer = tls ? createTlsServer({ cert: tls.cert, key: tls.key }, listener) : createServer(listener);
  // A client that sends slowly does not hold a connection for ever.
  httpServer.headersTimeout = HEADERS_TIMEOUT_MS;
  httpServer.requestTimeout = REQUEST_TIMEOUT_MS;

  const io = attachRealtime(httpServer, c, live, isAllowedOrigin);
  const host = options.host ?? '127.0.0.1';
  try {
    await new Promise((resolve, reject) => {
      httpServer.once('error', reject);
      httpServer.listen(options.port ?? 0, host, resolve);
    });
  } catch (error) {
    if (ownStore) await store.close();
    throw error;
  }
  const port = httpServer.address().port;
  const url = `${tls ? 'https' : 'http'}://${urlHost(host)}:${port}`;

  return {
    port,
    url,
    publicUrl: options.publicUrl ?? url,
    store,
    coordination: c,
    live,
    io,
    close: async () => {
      await new Promise((resolve) => {
        io.close(() => resolve());
        httpServer.closeAllConnections?.();
      });
      if (ownStore) await store.close();
    },
  };
}
