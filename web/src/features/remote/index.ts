// Remote control as the rest of the page sees it.
export { RemoteControl, type RemoteControlDeps, type RemoteViewState, type RemoteToast, type KnownDevice } from './core/remoteControl';
export { qualityBitrates, type Quality } from './core/quality';
