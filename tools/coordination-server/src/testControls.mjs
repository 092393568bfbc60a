import { Router } from './http.mjs';
import { resetStore } from './store.mjs';
import { offerRelease } from './updateFiles.mjs';

/** Routes under /__test/, present only when the server runs for tests. */
export function buildTestRoutes({ store, live, faults }) {
  const r = new Router();
  r.add('POST', '/__test/reset', async () => {
    live.dropAll();
    await resetStore(store);
    faults.clear();
    return {};
  });
  r.add('POST', '/__test/emit', ({ body }) => {
    live.emitTo(String(body.deviceId), String(body.event), body.payload);
    return {};
  });
  r.add('POST', '/__test/fail', ({ body }) => {
    faults.add('fail', { method: body.method, path: body.path, status: body.status ?? 500, body: body.body, raw: body.raw, times: body.times });
    return {};
  });
  r.add('POST', '/__test/delay', ({ body }) => {
    faults.add('delay', { method: body.method, path: body.path, ms: Number(body.ms) || 0, times: body.times });
    return {};
  });
  r.add('POST', '/__test/clear-faults', () => {
    faults.clear();
    return {};
  });
  r.add('POST', '/__test/config', ({ body }) => {
    const config = store.config;
    if (Array.isArray(body.iceServers)) config.iceServers = body.iceServers;
    if (body.about && typeof body.about === 'object') config.about = { ...config.about, ...body.about };
    if (Number.isFinite(body.aboutRevision)) config.aboutRevision = body.aboutRevision;
    if (body.releases && typeof body.releases === 'object') config.releases = body.releases;
    if (Number.isFinite(body.updatePaceMs)) config.updatePaceMs = body.updatePaceMs;
    if (body.offerUpdate && typeof body.offerUpdate === 'object') return { release: offerRelease(store, body.offerUpdate) };
    return {};
  });
  r.add('POST', '/__test/disconnect', ({ body }) => {
    live.dropDevice(String(body.deviceId));
    return {};
  });
  r.add('GET', '/__test/sockets', ({ query }) => ({ count: live.socketCount(query.get('deviceId') ?? '') }));
  return r;
}
