import { createServer } from 'node:http';
import { Coordination } from './coordination.mjs';
import { HttpError } from './errors.mjs';
import { Faults } from './faults.mjs';
import { bearerToken, corsHeaders, originPolicy, readJsonBody, sendJson } from './http.mjs';
import { attachRealtime } from './realtime.mjs';
import { buildRoutes } from './routes.mjs';
import { createStore } from './store.mjs';
import { buildTestRoutes } from './testControls.mjs';
import { offerRelease, sendUpdateFile } from './updateFiles.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Starts the coordination server on loopback.
 * `offerUpdate` ({version, platform?, mandatory?}) offers a release whose installer this server serves.
 * @param {{port?: number, testControls?: boolean, store?: ReturnType<typeof createStore>, allowOrigins?: string[], offerUpdate?: object}} options
 */
export async function startCoordinationServer(options = {}) {
  const store = options.store ?? createStore();
  if (options.offerUpdate) offerRelease(store, options.offerUpdate);
  const live = { emitTo() {}, isOnline: () => false, dropDevice() {}, socketCount: () => 0, dropAll() {} };
  const c = new Coordination(store, live);
  const faults = new Faults();
  const routes = buildRoutes(c);
  const testRoutes = options.testControls ? buildTestRoutes({ store, live, faults }) : null;
  const isAllowedOrigin = originPolicy(options.allowOrigins);

  const httpServer = createServer(async (req, res) => {
    const cors = corsHeaders(req, isAllowedOrigin);
    const method = req.method ?? 'GET';
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    if (method === 'OPTIONS') {
      res.writeHead(204, cors);
      res.end();
      return;
    }
    try {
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
      const user = found.handler.auth ? c.userForToken(bearerToken(req)) : undefined;
      const reply = await (found.handler.fn ?? found.handler)({ user, body, params: found.params, query: url.searchParams });
      sendJson(res, 200, reply ?? {}, cors);
    } catch (err) {
      if (err instanceof HttpError) sendJson(res, err.status, { error: err.message }, cors);
      else {
        console.error('[coordination] request failed:', method, url.pathname, err instanceof Error ? err.message : err);
        sendJson(res, 500, { error: 'Internal server error' }, cors);
      }
    }
  });

  const io = attachRealtime(httpServer, c, live, isAllowedOrigin);
  await new Promise((resolve, reject) => {
    httpServer.once('error', reject);
    httpServer.listen(options.port ?? 0, '127.0.0.1', resolve);
  });
  const port = httpServer.address().port;

  return {
    port,
    url: `http://127.0.0.1:${port}`,
    store,
    coordination: c,
    live,
    io,
    close: () =>
      new Promise((resolve) => {
        io.close(() => resolve());
        httpServer.closeAllConnections?.();
      }),
  };
}
