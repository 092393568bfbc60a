// Remote control: one class the page composes, built from small parts (view
// state, controller and host flows, time limits, data channels, teardown).
export { RemoteControl } from './remoteControl';
export type { HostWindow, KnownDevice, PeerPrompt, RemoteControlDeps, RemoteServerCalls, RemoteToast, RemoteViewState, Role, ScreenSources, TrustFlags, ViewerStatus } from './types';
export { GRACE_MS } from './connection';
export { BOOST_EVERY_MS, BOOST_RUNS } from './hostEncoder';
export { CAPTURE_LIMIT_MS, CONNECT_LIMIT_MS, IDLE_LIMIT_MS, PICKER_LIMIT_MS, REQUEST_LIMIT_MS } from './setupLimits';
