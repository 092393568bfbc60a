// The coordination session: one class the page composes, built from small parts
// (state, stored account, signaling handlers, folder bindings, actions, polling).
export { CoordinationSession, RENAME_DEBOUNCE_MS, REFRESH_SPIN_TAIL_MS } from './coordinationSession';
export type { SessionBinding, SessionDeps, SessionEngine } from './sessionDeps';
export { ACCOUNT_KEY } from './storedAccount';
export { HEALTH_INTERVAL_MS } from './healthWatch';
export { REFUSED_NOTICE_WAIT_MS } from './folderBindings';
export { HEADLESS_FAST_POLL_MS, HEADLESS_SLOW_POLL_MS } from './hostRows';
