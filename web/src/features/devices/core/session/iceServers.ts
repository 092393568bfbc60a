// The ICE servers: the coordination server's list, else the build's fallback.
import type { IceServer } from '../../../../shared/lib/rtc';
import type { SessionDeps, SessionLog } from './sessionDeps';

export async function fetchIceServers(deps: Pick<SessionDeps, 'api' | 'iceFallback'>, log: SessionLog): Promise<IceServer[]> {
  try {
    const config = await deps.api.getIceConfig();
    return Array.isArray(config?.iceServers) ? config.iceServers : [];
  } catch (error) {
    log.warn('[remote] failed to fetch ICE config, falling back to STUN only:', error);
    return [...deps.iceFallback];
  }
}
