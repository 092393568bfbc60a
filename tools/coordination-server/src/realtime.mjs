import { Server } from 'socket.io';
import { tokenHash } from './accounts.mjs';

// Signals carry shared images: the largest single one (2,000,000 Base64 characters and a caption
// of up to 500,000 characters, about 5,000,000 bytes written as JSON) must fit.
export const MAX_MESSAGE_BYTES = 5 * 1024 * 1024;

const room = (deviceId) => `device:${deviceId}`;

/**
 * The socket.io side: handshake auth {token, deviceId}, one room per device,
 * presence, renames and the signal relay between accepted pairs only.
 */
export function attachRealtime(httpServer, { store, accounts, devices, pairings }, live, isAllowedOrigin) {
  const io = new Server(httpServer, {
    path: '/socket.io',
    serveClient: false,
    maxHttpBufferSize: MAX_MESSAGE_BYTES,
    cors: { origin: (origin, cb) => cb(null, isAllowedOrigin(origin) ? origin : false) },
  });
  const counts = new Map();

  live.emitTo = (deviceId, event, payload) => io.to(room(deviceId)).emit(event, payload);
  live.isOnline = (deviceId) => (counts.get(deviceId) ?? 0) > 0;
  live.dropDevice = (deviceId) => io.in(room(deviceId)).disconnectSockets(true);
  live.dropToken = (hash) => {
    for (const socket of io.of('/').sockets.values()) if (socket.data.tokenHash === hash) socket.disconnect(true);
  };
  live.socketCount = (deviceId) => counts.get(deviceId) ?? 0;
  live.dropAll = () => io.disconnectSockets(true);

  io.use(async (socket, next) => {
    const auth = socket.handshake.auth ?? {};
    try {
      const token = typeof auth.token === 'string' ? auth.token : '';
      const user = await accounts.userForToken(token);
      const device = await devices.ownDevice(user, auth.deviceId);
      socket.data.deviceId = device.id;
      socket.data.tokenHash = tokenHash(token);
      next();
    } catch {
      next(new Error('unauthorized'));
    }
  });
  const logged = (work) => work.catch((error) => console.error('[coordination] socket event failed:', error instanceof Error ? error.message : error));

  io.on('connection', (socket) => {
    const me = socket.data.deviceId;
    socket.join(room(me));
    const count = (counts.get(me) ?? 0) + 1;
    counts.set(me, count);
    // Handlers are in place before the first wait, so no event of this socket is missed;
    // signals go out one after another in the order they came.
    let relayed = Promise.resolve();
    socket.on('signal', (message) => {
      if (!message || typeof message !== 'object') return;
      const { toDeviceId, signal } = message;
      if (typeof toDeviceId !== 'string' || !signal || typeof signal !== 'object') return;
      relayed = logged(relayed.then(async () => {
        if (await pairings.arePaired(me, toDeviceId)) io.to(room(toDeviceId)).emit('signal', { fromDeviceId: me, signal });
      }));
    });

    socket.on('device_rename', (message) => {
      if (message && typeof message === 'object') logged(devices.renameDevice(me, message.name));
    });

    socket.on('disconnect', () => {
      const left = (counts.get(me) ?? 1) - 1;
      if (left > 0) {
        counts.set(me, left);
        return;
      }
      counts.delete(me);
      logged((async () => {
        if (!(await store.devices.get(me))) return;
        for (const peer of await pairings.acceptedPeers(me)) if (!live.isOnline(me)) live.emitTo(peer, 'presence', { deviceId: me, online: false });
      })());
    });

    logged((async () => {
      const peers = await pairings.acceptedPeers(me);
      if (count === 1) for (const peer of peers) live.emitTo(peer, 'presence', { deviceId: me, online: true });
      socket.emit('presence_snapshot', peers.map((deviceId) => ({ deviceId, online: live.isOnline(deviceId) })));
    })());
  });

  return io;
}
