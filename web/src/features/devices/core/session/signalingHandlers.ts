// What the session does on each signaling event: reload the pairings with a
// toast and an activity mark, follow presence, and catch up after a reconnect.
import type { PresenceUpdate, SignalingHandlers } from '../../../../services/signaling';
import type { SessionContext } from './sessionContext';

/** `firstConnect` answers whether this connect is the run's first; `refreshIceServers` re-reads the ICE list. */
export function sessionSignalingHandlers(ctx: SessionContext, firstConnect: () => boolean, refreshIceServers: () => Promise<void>): SignalingHandlers {
  const { deps, store, log } = ctx;
  const reload = () => void ctx.loadPairings();
  const noticed = (key: string, values?: Record<string, string | number>) => {
    reload();
    ctx.toast(key, values);
    deps.notices.notifyActivity(1);
  };
  return {
    onConnect: () => {
      store.set({ serverConnected: true });
      // Events sent between the start's read and the socket's join reached no one.
      reload();
      if (firstConnect()) return;
      if (ctx.headless()) {
        void deps.headless.forceSync().catch((error) => log.warn('[nuvok] host force-sync failed', error));
      } else {
        void refreshIceServers();
        void deps.engine.forceSync().catch((error) => log.warn('[nuvok] forceSync failed', error));
      }
    },
    onDisconnect: () => store.set({ serverConnected: false }),
    onDeviceRenamed: (payload) => {
      if (payload && typeof payload.deviceId === 'string' && typeof payload.name === 'string') {
        store.updateDevice(payload.deviceId, (d) => ({ ...d, name: payload.name }));
      }
    },
    onPairRequest: () => {
      store.set({ hiddenRequestIds: new Set() });
      noticed('toastNewPairRequest');
    },
    onPairAccepted: () => noticed('toastPairAccepted'),
    onRevoke: (payload) => {
      // The pairing ends here at once, not only once the reload answers.
      const { deviceId, pairingId } = (payload ?? {}) as { deviceId?: unknown; pairingId?: unknown };
      if (typeof deviceId === 'string' && (typeof pairingId === 'string' || typeof pairingId === 'number')) ctx.pairingEnded(deviceId, pairingId);
      reload();
      ctx.toast('toastDeviceRevoked');
    },
    onFolderRequest: (payload) => noticed('toastNewFolderRequest', { name: typeof payload?.proposerName === 'string' ? payload.proposerName : '' }),
    onFolderAccepted: () => noticed('toastFolderAccepted'),
    onFolderDeclined: () => {
      reload();
      ctx.toast('toastFolderDeclined');
    },
    onFolderRevoked: () => {
      reload();
      ctx.toast('toastFolderRevoked');
    },
    onPresence: (payload) => onPresence(ctx, payload),
    onPresenceSnapshot: (payload) => onPresenceSnapshot(ctx, payload),
  };
}

function onPresence(ctx: SessionContext, update: PresenceUpdate): void {
  if (!update || typeof update.deviceId !== 'string') return;
  const online = Boolean(update.online);
  ctx.presence.heard(update.deviceId, online);
  ctx.store.updateDevice(update.deviceId, (d) => ({ ...d, online }));
  if (ctx.headless()) return;
  if (online) ctx.deps.engine.connectPeer(update.deviceId);
  else ctx.deps.engine.disconnectPeer(update.deviceId);
}

/** Cards the snapshot names take its flag; others keep theirs; offline ones are not disconnected. */
function onPresenceSnapshot(ctx: SessionContext, entries: PresenceUpdate[]): void {
  if (!Array.isArray(entries)) return;
  const flags = new Map<string, boolean>();
  for (const e of entries) {
    if (!e || typeof e.deviceId !== 'string') continue;
    flags.set(e.deviceId, Boolean(e.online));
    ctx.presence.heard(e.deviceId, Boolean(e.online));
  }
  const before = ctx.store.state.devices;
  const devices = before.map((d) => (flags.has(d.id) && flags.get(d.id) !== d.online ? { ...d, online: flags.get(d.id)! } : d));
  if (devices.some((d, i) => d !== before[i])) ctx.store.set({ devices });
  if (ctx.headless()) return;
  for (const d of devices) if (flags.get(d.id) === true) ctx.deps.engine.connectPeer(d.id);
}
